// Where the run's start-check message goes on Linux: standard output; and
// the run's explanation after it, on standard error when that is a terminal.
#include <sys/stat.h>
#include <unistd.h>

#include "base/journal.h"
#include "base/write_all.h"
#include "lifecycle/run_frame.h"

namespace cuedeck {

// Nowhere left to write: the run ends regardless.
void write_standard_output(std::string_view text) { write_all(STDOUT_FILENO, text); }

namespace {

bool same_terminal(int fd, int other) {
  struct stat one {}, two {};
  return ::isatty(fd) && ::isatty(other) && ::fstat(fd, &one) == 0 && ::fstat(other, &two) == 0 &&
         one.st_rdev == two.st_rdev;
}

}  // namespace

void explain_after_the_run(std::string_view line, bool after_text_on_terminal) {
  // Standard error not a terminal: the journal has had the line.
  if (journal_is_open() || line.empty()) return;
  if (after_text_on_terminal && same_terminal(STDOUT_FILENO, STDERR_FILENO)) write_all(STDERR_FILENO, "\n");
  // A terminal reads no priority; the line's outside text is escaped all the same.
  write_all(STDERR_FILENO, journal_line(JournalPriority::error, line, false));
}

}  // namespace cuedeck
