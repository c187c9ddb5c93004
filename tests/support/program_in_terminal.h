// A program started in a pseudo-terminal of its own, and that terminal's
// emulated screen: the tests' view of a program as a user at the console
// would see it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/child_program.h"
#include "support/emulated_screen.h"

namespace cuedeck::testing {

struct TerminalStart {
  std::vector<std::string> argv;  // the program's path first
  // nullopt: the test's own environment.
  std::optional<std::vector<std::string>> environment;
  std::string working_directory;  // empty: the test's own
  int stderr_fd = -1;             // standard error there, else on the terminal
  int rows = 25;
  int columns = 80;
};

class ProgramInTerminal {
 public:
  explicit ProgramInTerminal(const TerminalStart& start);
  // Starts `program` alone with exactly `environment`.
  ProgramInTerminal(const std::string& program, const std::vector<std::string>& environment,
                    const std::string& working_directory, int stderr_fd = -1);
  ~ProgramInTerminal();
  ProgramInTerminal(const ProgramInTerminal&) = delete;
  ProgramInTerminal& operator=(const ProgramInTerminal&) = delete;

  // Reads what the program wrote, for up to `for_at_most`.
  void pump(std::chrono::milliseconds for_at_most);
  // Pumps until the predicate holds; false on timeout.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool wait_for_text(int row, const std::string& text, std::chrono::milliseconds timeout);
  void type(const std::string& bytes);

  std::string row(int row) const { return screen_.row(row); }
  int colour(int row, int column) const { return screen_.colour(row, column); }
  std::pair<int, int> cursor() const { return screen_.cursor(); }
  bool cursor_visible() const { return screen_.cursor_visible(); }
  std::string dump() const { return screen_.dump(); }

  // Waits for the program's end: its shell_status(), or -1 on timeout (then
  // it is killed).
  int wait_exit(std::chrono::milliseconds timeout);
  pid_t pid() const { return child_.pid(); }
  // Everything the program wrote, in order.
  const std::string& output() const { return output_; }

 private:
  EmulatedScreen screen_;
  ChildProgram child_;
  int status_ = -1;
  std::string output_;
};

}  // namespace cuedeck::testing
