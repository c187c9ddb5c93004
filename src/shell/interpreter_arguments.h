// The command line of one `INTERPRETER /C text` start: "/C text" as one
// argument, "/C" and "text" as two, or the text's words as several; and
// `--version`, which a host user may ask of any Cuedeck program.
#pragma once

#include <optional>
#include <string>

namespace cuedeck::shell {

// The text after /C (either case), its pieces joined by single blanks;
// nullopt when the first argument is not /C.
std::optional<std::string> line_from_arguments(int argc, const char* const* argv);

// Whether the first argument is `--version` or `--help` (exactly: neither is
// a DOS switch).
bool asks_for_version(int argc, const char* const* argv);
bool asks_for_help(int argc, const char* const* argv);

// What `cuedeck-cmd --help` prints: the short form of cuedeck-cmd(1).
extern const char* const kHelpText;

}  // namespace cuedeck::shell
