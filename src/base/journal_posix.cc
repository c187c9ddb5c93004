// The journal on standard error, skipped when that is a terminal: there it
// would land on the screen.
#include "base/journal.h"

#include <unistd.h>

#include "base/write_all.h"

namespace cuedeck {

void write_to_journal(std::string_view line) {
  if (::isatty(STDERR_FILENO)) return;
  write_all(STDERR_FILENO, line);
}

}  // namespace cuedeck
