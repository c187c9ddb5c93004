// Run command line on Linux: the interpreter named by COMSPEC started on a
// pseudo-terminal whose output is emulated into the display memory, typed
// keys passed to it and the unread ones given back, the print position put
// back afterwards.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/screen_output.h"
#include "ports/command_runner.h"

namespace cuedeck {

class PseudoTerminal;

class InterpreterRunner final : public CommandRunner {
 public:
  // `environment`: "NAME=value" entries, searched for COMSPEC and handed to
  // the interpreter unchanged (the real one: process_environment()).
  InterpreterRunner(Console& console, ScreenOutput& screen,
                    KeyboardBuffer& keyboard,
                    std::vector<std::string> environment);
  ~InterpreterRunner() override;
  InterpreterRunner(const InterpreterRunner&) = delete;
  InterpreterRunner& operator=(const InterpreterRunner&) = delete;

  // Returns once the interpreter has ended and its output is drawn. When it
  // leaves processes behind in its group, they get a short time to end and
  // are then ended (SIGTERM, then SIGKILL).
  void run_command_line(std::string_view command_text) override;
  void check_can_start(std::string_view program) override;

  // A command that runs `program` and ends with a failure status or a
  // signal gets a line in `journal` (see failed_program_line): the player,
  // whose end the controller never learns.
  void journal_failures_of(std::string program, std::function<void(const std::string&)> journal);

  static std::vector<std::string> process_environment();

 private:
  Console& console_;
  ScreenOutput& screen_;
  KeyboardBuffer& keyboard_;
  std::vector<std::string> environment_;
  std::optional<std::string> program_;  // from COMSPEC, looked up once
  std::unique_ptr<PseudoTerminal> terminal_;  // made at the first command
  std::string watched_program_;
  std::function<void(const std::string&)> journal_;
};

}  // namespace cuedeck
