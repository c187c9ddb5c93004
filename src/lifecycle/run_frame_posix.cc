// Where the run's plain texts go on Linux: the start-check message to
// standard output, the operator's log line to standard error when that is
// not a terminal.
#include <unistd.h>

#include <cerrno>

#include "base/write_all.h"
#include "lifecycle/run_frame.h"

namespace cuedeck {

// Nowhere left to write: the run ends regardless.
void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

void write_operator_log_when_headless(std::string_view line) {
  if (isatty(STDERR_FILENO)) return;
  write_all(STDERR_FILENO, line);
}

}  // namespace cuedeck
