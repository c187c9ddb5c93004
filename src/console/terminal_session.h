// The terminal for the length of a run: raw input (no echo, no line
// editing, Ctrl-C as the key code 3), the cursor hidden, and on the way out
// the saved modes back, colours reset and the cursor shown at the print
// position, so the last screen stays and the shell goes on below it.
#pragma once

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "console/display_memory.h"
#include "console/terminal_renderer.h"

namespace cuedeck {

struct SavedTerminal {
  int input_fd = -1;   // the terminal whose modes were changed, -1: none
  termios modes{};
  int output_fd = -1;  // where the screen is drawn
};

// Puts the terminal back as it was and leaves the cursor visible at
// `cursor`. Uses only async-signal-safe calls, so a last-ditch path (a
// fatal signal's handler) can call it too.
void restore_terminal(const SavedTerminal& saved, Position cursor) noexcept;

class TerminalSession {
 public:
  // output_fd must be a terminal; input_fd is put in raw mode when it is one.
  TerminalSession(int input_fd, int output_fd);
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Where the cursor is left at the end: the print position of the last flush.
  void note_print_position(Position position) { print_position_ = position; }
  Position print_position() const { return print_position_; }

  bool has_raw_input() const { return saved_.input_fd >= 0; }
  const SavedTerminal& saved() const { return saved_; }

 private:
  SavedTerminal saved_;
  Position print_position_;
};

// The terminal's size; 25 x 80 when it cannot be found.
TerminalSize terminal_size(int fd);

// Asks the terminal where its cursor is (input must be raw). Bytes that
// were typed meanwhile are appended to `typed`. nullopt on no answer.
std::optional<Position> query_cursor_position(int input_fd, int output_fd,
                                              std::chrono::milliseconds timeout,
                                              std::string& typed);

}  // namespace cuedeck
