// The write loop: EINTR retried, a short write continued, a full
// non-blocking descriptor waited for in short polls.
#include "base/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace cuedeck {

bool write_all(int fd, std::string_view bytes,
               std::chrono::steady_clock::time_point deadline) noexcept {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pollfd ready{fd, POLLOUT, 0};
      ::poll(&ready, 1, 5);
      continue;
    }
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace cuedeck
