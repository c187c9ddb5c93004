// The operator's journal: standard error, when that is not the terminal the
// screen is drawn on (a service manager's journal, a log file, a pipe), or
// the descriptor the service hands its commands (CUEDECK_JOURNAL_FD).
//
// Every line goes through journal_line(): whatever outside text it carries
// (a file name, a path, a tag, a library's message) cannot end the line or
// start one that looks like the service's, and it carries its priority for
// journald when, and only when, the descriptor is journald's own stream.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck {

// The sd-daemon priorities, as journald reads them from "<N>" at a line's
// start: errors, warnings, notices and information.
enum class JournalPriority { error = 3, warning = 4, notice = 5, info = 6 };

// `text` with every control character (C0, DEL, C1), every byte that is
// not part of valid UTF-8, and the line and paragraph separators
// U+2028/U+2029 written as \xHH (a byte) or \u2028; all else as it is.
std::string journal_escaped(std::string_view text);

// The line as written: "<N>" first when `with_priority`, the text escaped
// (one line end at its end, if any, dropped first) and a line end.
std::string journal_line(JournalPriority priority, std::string_view text, bool with_priority);

// Whether `fd` is the stream journald gave the service: JOURNAL_STREAM
// (`DEVICE:INODE`) names what the descriptor is. Read on each call, so a
// command whose descriptor was handed on by the service finds it too.
bool is_journal_stream(int fd);

// Writes one line to `fd`; false when it could not be written whole.
bool write_journal_line(int fd, JournalPriority priority, std::string_view text);

// Whether there is a journal: standard error is not a terminal.
bool journal_is_open();

// Writes one line to the journal on standard error; nothing when standard
// error is a terminal (there it would land on the screen) or `text` is empty.
void write_to_journal(JournalPriority priority, std::string_view text);

}  // namespace cuedeck
