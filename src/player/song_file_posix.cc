// SongFile on open(2)/fstat(2).
#include "player/song_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cuedeck::player {

std::optional<SongFile> SongFile::open(const std::filesystem::path& path, std::string* error) {
  // Non-blocking only for the open: a named pipe would otherwise wait for a
  // writer forever, and a device could wait for its hardware.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = std::strerror(errno);
    return std::nullopt;
  }
  struct stat info = {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "is a directory" : "not a regular file";
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return SongFile(fd, static_cast<long long>(info.st_size));
}

SongFile::~SongFile() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace cuedeck::player
