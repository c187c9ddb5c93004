// The journal on standard error, skipped when that is a terminal: there it
// would land on the screen.
#include "base/journal.h"

#include <unistd.h>

#include "base/write_all.h"

namespace cuedeck {

bool journal_is_open() { return !::isatty(STDERR_FILENO); }

void write_to_journal(std::string_view line) {
  if (journal_is_open()) write_all(STDERR_FILENO, line);
}

}  // namespace cuedeck
