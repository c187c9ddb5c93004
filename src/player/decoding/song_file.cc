// SongFile on open(2)/fstat(2).
#include "player/decoding/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace cuedeck::player {

std::optional<SongFile> SongFile::open(const std::filesystem::path& path, std::string* error) {
  // Non-blocking only for the open: a named pipe would otherwise wait for a
  // writer forever, and a device could wait for its hardware.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info = {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    return std::nullopt;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return SongFile(std::move(fd), static_cast<long long>(info.st_size));
}

}  // namespace cuedeck::player
