// The pread loop: EINTR retried, a short read continued, a read of nothing
// taken for the end.
#include "base/read_at.h"

#include <unistd.h>

#include <cerrno>

namespace cuedeck {

std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

ReadBytes reader_of(int fd) {
  return [fd](std::uint64_t offset, std::size_t size) { return read_at(fd, offset, size).value_or(std::string()); };
}

}  // namespace cuedeck
