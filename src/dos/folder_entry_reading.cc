// Reads entries with fstatat and lgetxattr, because arrival order needs the
// inode change time and the recorded arrival, which std::filesystem does
// not expose.
#include "dos/folder_entry_reading.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "dos/dos_names.h"
#include "dos/file_times.h"
#include "dos/settle_rule.h"
#include "words/service_paths.h"

namespace cuedeck::dos {
namespace {

// The arrival a move recorded. Recording it changes the inode, so a true
// record is never later than the change time; arrival_of takes the earlier.
std::optional<std::int64_t> recorded_arrival(const std::filesystem::path& path) {
  char text[32];
  // Reads a link's own attribute, never its target's. A missing or empty attribute, or a value
  // longer than the buffer (which fails with ERANGE), counts as no record.
  const ssize_t length = ::lgetxattr(path.c_str(), kArrivalAttribute, text, sizeof text);
  if (length <= 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text, text + length, value);
  // The text carries no NUL, so the parse is bounded by `length` and must use all of it: "12x"
  // stops at the x and is refused.
  if (error != std::errc() || end != text + length || value < 0) return std::nullopt;
  return value;
}

}  // namespace

// For a folder of the lister's own, mode 0755 is not shared and 0775 is.
bool is_shared_folder(const struct stat& folder_info) {
  return folder_info.st_uid != ::geteuid() || (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::int64_t arrival_of(const std::filesystem::path& path, const struct stat& info,
                        bool in_shared_folder) {
  const std::int64_t changed = change_time_ns(info);
  if (!S_ISREG(info.st_mode) || in_shared_folder) return changed;
  const auto stamp = recorded_arrival(path);
  // With a change time of 900, a record of 500 gives 500 and a record of 2000 gives 900.
  return stamp ? std::min(*stamp, changed) : changed;
}

bool is_unsettled(const FolderEntry& entry, Unsettled unsettled, std::int64_t now) {
  return entry.is_file && entry.exact_name &&
         listed_as_still_written(entry.host_path(), entry.modified_ns, unsettled.settle_time, now);
}

// `folder` must be the path of `folder_fd`: the stat goes through the descriptor, the arrival
// attribute through the path.
std::optional<FolderEntry> entry_at(int folder_fd, const SharedFolder& folder, bool shared,
                                    const char* host_name, DosNameOfHost name,
                                    Unsettled unsettled, std::int64_t now) {
  // A name with "/" could make fstatat look outside `folder_fd`.
  if (!is_plain_host_name(host_name)) return std::nullopt;
  struct stat info;
  if (::fstatat(folder_fd, host_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  FolderEntry entry;
  entry.folder = folder;
  entry.host_name = host_name;
  entry.dos_name = std::move(name.name);
  entry.exact_name = name.exact;
  entry.modified_ns = modified_time_ns(info);
  entry.change_ns = change_time_ns(info);
  entry.inode = info.st_ino;
  entry.in_shared_folder = shared;
  entry.is_symlink = S_ISLNK(info.st_mode);
  entry.is_file = S_ISREG(info.st_mode);
  // Must follow the fields set above: is_unsettled reads the file kind, exactness, modification
  // time and host path.
  entry.unsettled = is_unsettled(entry, unsettled, now);
  entry.arrival_ns = entry.unsettled ? entry.change_ns : arrival_of(entry.host_path(), info, shared);
  struct stat target;
  // `info` describes the link itself, so a second stat follows it. A dangling link fails there and
  // is listed as no folder.
  entry.is_folder = entry.is_symlink ? (::fstatat(folder_fd, host_name, &target, 0) == 0 &&
                                        S_ISDIR(target.st_mode))
                                     : S_ISDIR(info.st_mode);
  return entry;
}

bool is_hidden_host_name(std::string_view host_name) { return host_name.starts_with(kHiddenPrefix); }

bool is_song_host_name(std::string_view host_name) {
  return !is_hidden_host_name(host_name) && matches_wildcards(dos_name_from_host(host_name), paths::kSongPattern);
}

bool is_plain_host_name(std::string_view host_name) {
  // A string_view can hold a NUL, at which a C call would end the name early and reach another
  // file.
  return !host_name.empty() && host_name.size() <= NAME_MAX && host_name != "." && host_name != ".." &&
         host_name.find('/') == std::string_view::npos && host_name.find('\0') == std::string_view::npos;
}

// Looks at nothing on disk: the DOS name stays empty, the kind flags false and the times zero
// until a caller fills them.
FolderEntry FolderEntry::at(const std::filesystem::path& host_path) {
  FolderEntry entry;
  entry.folder = std::make_shared<const std::filesystem::path>(host_path.parent_path());
  entry.host_name = host_path.filename().native();
  return entry;
}

}  // namespace cuedeck::dos
