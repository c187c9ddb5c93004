// Runs the real cuedeck in a pseudo-terminal of 25x80 and reads its screen
// through a terminal emulator, as a user at the console would see it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace cuedeck::testing {

class ServiceTerminal {
 public:
  // Starts program with argv {program} and exactly the given environment;
  // its standard error goes to stderr_fd when one is given.
  ServiceTerminal(const std::string& program, const std::vector<std::string>& environment,
                  const std::string& working_directory, int stderr_fd = -1);
  ~ServiceTerminal();
  ServiceTerminal(const ServiceTerminal&) = delete;
  ServiceTerminal& operator=(const ServiceTerminal&) = delete;

  // Reads what the program wrote, for up to `for_at_most`.
  void pump(std::chrono::milliseconds for_at_most);
  // Pumps until the predicate holds; false on timeout.
  bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  bool wait_for_text(int row, const std::string& text, std::chrono::milliseconds timeout);
  void type(const std::string& bytes);

  // The row's text (UTF-8, trailing blanks cut) and a cell's PC colour 0-15.
  std::string row(int row) const;
  int colour(int row, int column) const;
  // 1-based cursor position.
  std::pair<int, int> cursor() const;
  bool cursor_visible() const { return cursor_visible_; }

  // Waits for the program's end; its exit status, or -1 on timeout (then it is killed).
  int wait_exit(std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }
  // Everything the program wrote, in order.
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  bool cursor_visible_ = true;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
};

}  // namespace cuedeck::testing
