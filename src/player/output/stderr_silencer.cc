// StderrSilencer on file descriptor 2: parked on /dev/null, then put back.
#include "player/output/stderr_silencer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace cuedeck::player {

StderrSilencer::StderrSilencer() {
  // Text already buffered belongs to the real standard error, so it must go out before the switch.
  std::fflush(stderr);
  const UniqueFd null_device(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!null_device.valid()) return;
  // The copy is numbered 3 or higher, clear of the standard descriptors, and closes on exec.
  saved_ = UniqueFd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3));
  if (saved_.valid()) ::dup2(null_device.get(), STDERR_FILENO);
}

int StderrSilencer::original_stderr() const { return saved_.valid() ? saved_.get() : STDERR_FILENO; }

StderrSilencer::~StderrSilencer() {
  if (!saved_.valid()) return;
  // Pushes text buffered during the silence into /dev/null before the descriptor is restored.
  std::fflush(stderr);
  ::dup2(saved_.get(), STDERR_FILENO);
}

}  // namespace cuedeck::player
