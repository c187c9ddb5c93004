// Run command line: hands one command text to the command interpreter
// named by COMSPEC as "/C " and at most 124 characters, and returns when
// the interpreter and whatever it started have ended. The exit status is
// never read; only an interpreter that cannot be started raises an error.
#pragma once

#include <cstddef>
#include <string_view>

namespace cuedeck {

// The most of a command text that reaches the interpreter.
inline constexpr std::size_t kCommandTextLimit = 124;

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  virtual void run_command_line(std::string_view command_text) = 0;
  // Raises the run-time error that starting the interpreter would raise,
  // or 53 when it would not find the external program `program` (a bare
  // command word) where it looks for programs; returns when both start.
  virtual void check_can_start(std::string_view program) = 0;
};

}  // namespace cuedeck
