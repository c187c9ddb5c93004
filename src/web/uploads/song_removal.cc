// The hidden rename with renameat2 on the folder's descriptor.
#include "web/uploads/song_removal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/hex.h"
#include "base/unique_fd.h"
#include "web/uploads/upload_file.h"
#include "web/views/queue_view.h"

namespace cuedeck::web {
namespace {

// Only a clash with an existing hidden name uses up another attempt.
constexpr int kHideAttempts = 8;

// Has the prefix and suffix of upload files, so remove_leftover_upload_files also matches a song
// left under such a name. Without random bytes the tail is just "0"; RENAME_NOREPLACE still keeps
// it from overwriting anything.
std::string hidden_name() {
  return std::string(kUploadFilePrefix) + "removed-" + random_hex(8).value_or("0") + std::string(kUploadFileSuffix);
}

}  // namespace

TakenOut take_out_song(const std::filesystem::path& path, SongKey key) {
  // Both names are resolved against this one descriptor, so the rename stays within the same
  // folder even if its path changes.
  const UniqueFd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return TakenOut::gone;
  const std::string name = path.filename().string();
  for (int attempt = 0; attempt < kHideAttempts; ++attempt) {
    const std::string hidden = hidden_name();
    if (::renameat2(folder.get(), name.c_str(), folder.get(), hidden.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) continue;
      return TakenOut::gone;
    }
    struct stat info;
    // Does not follow symbolic links, so a link under the name is no regular file and goes back.
    const bool file = ::fstatat(folder.get(), hidden.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode);
    if (!file || key_of(path.parent_path() / hidden) != key) {
      // Someone else's file under the name: back where it was.
      ::renameat2(folder.get(), hidden.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE);
      return TakenOut::gone;
    }
    ::unlinkat(folder.get(), hidden.c_str(), 0);
    return TakenOut::removed;
  }
  return TakenOut::gone;
}

}  // namespace cuedeck::web
