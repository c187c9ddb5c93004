// The text console: clear screen, set colour, locate, print text, end line
// and character from code on the display memory, with the fit rule, wrap,
// the pending scroll on row 24 and the scroll window rows 1-24 (row 25
// never scrolls). Bad arguments raise run-time error 5 and change nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/display_memory.h"

namespace cuedeck {

// What a running command must not disturb: put back exactly afterwards.
struct PrintState {
  Position position;
  bool scroll_pending = false;
  bool operator==(const PrintState&) const = default;
};

class Console {
 public:
  explicit Console(DisplayMemory& display);

  void clear_screen();
  void set_colour(int foreground);
  void locate(int row, int column);
  void print_text(std::string_view text);
  void end_line();
  static std::string character_from_code(int code);

  // Run start: the print position comes from the cursor; on row 25 one end
  // line is made at once. The attribute becomes 7.
  void take_over(Position cursor);

  PrintState print_state() const { return state_; }
  void restore_print_state(PrintState state) { state_ = state; }
  Position print_position() const { return state_.position; }
  std::uint8_t attribute() const { return attribute_; }

  DisplayMemory& display() { return display_; }
  const DisplayMemory& display() const { return display_; }

 private:
  void scroll();
  void put_character(std::uint8_t code, bool more_follow);

  DisplayMemory& display_;
  PrintState state_;
  std::uint8_t attribute_ = 7;
};

}  // namespace cuedeck
