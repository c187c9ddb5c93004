#include "dos/upload_links.h"

namespace cuedeck::dos {

std::optional<std::string> link_refusal(const struct stat& info, bool in_shared_folder) {
  if (!in_shared_folder) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISREG(info.st_mode) && info.st_nlink > 1) return "a file with another hard link";
  return std::nullopt;
}

bool is_refused_link(const FolderEntry& entry) {
  if (!entry.in_shared_folder) return false;
  if (entry.is_symlink) return true;
  struct stat info;
  return entry.is_file && ::lstat(entry.host_path().c_str(), &info) == 0 && link_refusal(info, true).has_value();
}

}  // namespace cuedeck::dos
