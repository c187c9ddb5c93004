// The operator's journal: standard error, when that is not the terminal the
// screen is drawn on (a service manager's journal, a log file, a pipe).
#pragma once

#include <string_view>

namespace cuedeck {

// Whether there is a journal: standard error is not a terminal.
bool journal_is_open();

// Writes one line (with its line end) to the journal; nothing when
// standard error is a terminal.
void write_to_journal(std::string_view line);

}  // namespace cuedeck
