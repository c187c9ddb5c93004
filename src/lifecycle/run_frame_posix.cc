// Where the run's plain texts go on Linux: the start-check message to
// standard output, the operator's log line to standard error when that is
// not a terminal.
#include <unistd.h>

#include <cerrno>

#include "lifecycle/run_frame.h"

namespace cuedeck {
namespace {

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere left to write: the run ends regardless
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_operator_log_when_headless(std::string_view line) {
  if (isatty(STDERR_FILENO)) return;
  write_all(STDERR_FILENO, line);
}

}  // namespace cuedeck
