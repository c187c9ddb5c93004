// Linux open, read, close and chdir for the line files.
#include "host/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure_map.h"
#include "base/run_time_error.h"

namespace cuedeck {

HostFile::HostFile(const std::filesystem::path& path)
    // Without waiting: a pipe put under the name would hold the service
    // until a writer came. A pipe stays non-blocking, so reading an empty
    // one ends at once; everything else reads as usual.
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
  if (!fd_.valid()) raise_run_time_error(error_from_errno(errno), path.string());
  struct stat info{};
  if (::fstat(fd_.get(), &info) == 0) {
    character_device_ = S_ISCHR(info.st_mode);
    directory_ = S_ISDIR(info.st_mode);
    if (!S_ISFIFO(info.st_mode)) ::fcntl(fd_.get(), F_SETFL, 0);
  }
}

std::size_t HostFile::read(std::span<std::uint8_t> into) {
  for (;;) {
    ssize_t n = ::read(fd_.get(), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) raise_run_time_error(error_from_errno(errno));
  }
}

void HostFile::close() {
  // Linux releases the descriptor even when close reports an error.
  const int fd = fd_.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
    raise_run_time_error(error_from_errno(errno));
  }
}

void change_working_directory(const std::filesystem::path& folder) {
  if (::chdir(folder.c_str()) != 0) {
    raise_run_time_error(error_from_directory_errno(errno), folder.string());
  }
}

}  // namespace cuedeck
