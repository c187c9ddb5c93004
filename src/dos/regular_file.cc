// O_NONBLOCK for the open only: on a regular file it changes nothing, and
// on a pipe it turns a wait for a writer into an open that is then refused.
#include "dos/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace cuedeck::dos {

UniqueFd open_regular_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return fd;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    fd.reset();
    errno = EACCES;
    return fd;
  }
  ::fcntl(fd.get(), F_SETFL, 0);
  return fd;
}

}  // namespace cuedeck::dos
