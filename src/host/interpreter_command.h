// How a command text becomes a start of the command interpreter: the
// interpreter path taken from the COMSPEC entry of an environment, and the
// "/C " argument carrying at most 124 characters of the text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/command_runner.h"

namespace cuedeck {

// The first entry named exactly COMSPEC (same case), its value with the
// leading blanks skipped and the trailing ones kept; nullopt when there is
// no such entry.
std::optional<std::string> interpreter_path(
    const std::vector<std::string>& environment);

// The interpreter's arguments after its name: "/C " and the first 124
// characters of the text as one argument; none at all for an empty text.
std::vector<std::string> interpreter_arguments(std::string_view command_text);

// The journal line for a run of `program` (the command text's first word,
// in any case) that ended with a status other than 0 or by a signal, as
// waitpid gives `wait_status`; empty for a clean end or another command.
// Nothing else tells the operator why a song was cut short.
std::string failed_program_line(std::string_view command_text, std::string_view program,
                                int wait_status);

}  // namespace cuedeck
