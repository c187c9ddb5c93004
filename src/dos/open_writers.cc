// F_SETLEASE with F_RDLCK on a read-only descriptor, then F_UNLCK. While
// the lease is held an opener for writing would break it, and the kernel
// would signal SIGIO, whose default ends the process: it is ignored for
// the moment the lease lasts, so such a signal is dropped.
#include "dos/open_writers.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>

#include "base/unique_fd.h"
#include "dos/regular_file.h"

namespace cuedeck::dos {
namespace {

class SigioIgnored {
 public:
  SigioIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    held_ = ::sigaction(SIGIO, &ignore, &previous_) == 0;
  }
  ~SigioIgnored() {
    if (held_) ::sigaction(SIGIO, &previous_, nullptr);
  }
  SigioIgnored(const SigioIgnored&) = delete;
  SigioIgnored& operator=(const SigioIgnored&) = delete;

 private:
  struct sigaction previous_ {};
  bool held_ = false;
};

}  // namespace

OpenWriters open_writers(const std::filesystem::path& file) {
  const UniqueFd fd = open_regular_file(file);
  if (!fd.valid()) return OpenWriters::unknown;
  return open_writers_of(fd.get());
}

OpenWriters open_writers_of(int read_only_fd) {
  const SigioIgnored quiet;
  if (::fcntl(read_only_fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(read_only_fd, F_SETLEASE, F_UNLCK);
    return OpenWriters::none;
  }
  return errno == EAGAIN ? OpenWriters::some : OpenWriters::unknown;
}

}  // namespace cuedeck::dos
