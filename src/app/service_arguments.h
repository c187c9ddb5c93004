// cuedeck's own arguments. The service takes none: `--help` and `--version`
// answer and end the run before anything else happens, and every other
// argument is refused with a one-line usage.
#pragma once

#include <optional>
#include <ostream>
#include <string_view>

namespace cuedeck::app {

enum class CommandLineRequest { run_service, help, version, usage_error };

CommandLineRequest parse_command_line(int argc, const char* const* argv);

// The status to end the run with after answering the arguments on `out` or
// `err`; nullopt when there are none and the service is to run.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// What `cuedeck --help` prints.
std::string_view help_text();

}  // namespace cuedeck::app
