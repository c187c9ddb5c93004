// StderrSilencer on file descriptor 2: parked on /dev/null, then put back.
#include "player/stderr_silencer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace cuedeck::player {

StderrSilencer::StderrSilencer() {
  std::fflush(stderr);
  const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null_fd < 0) return;
  saved_fd_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_fd_ >= 0) ::dup2(null_fd, STDERR_FILENO);
  ::close(null_fd);
}

int StderrSilencer::original_stderr() const { return saved_fd_ >= 0 ? saved_fd_ : STDERR_FILENO; }

StderrSilencer::~StderrSilencer() {
  if (saved_fd_ < 0) return;
  std::fflush(stderr);
  ::dup2(saved_fd_, STDERR_FILENO);
  ::close(saved_fd_);
}

}  // namespace cuedeck::player
