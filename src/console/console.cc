// The six console operations on the display memory: the fit rule, the wrap,
// the scroll pending on row 24 and the scroll window rows 1-24.

#include "console/console.h"

#include <algorithm>

#include "base/run_time_error.h"

namespace cuedeck {

namespace {
constexpr int kScrollBottom = 24;  // the last row of the scroll window
constexpr int kIllegalFunctionCall = 5;
constexpr std::uint8_t kBlank = 32;
}  // namespace

Console::Console(DisplayMemory& display) : display_(display) {}

void Console::clear_screen() {
  for (int row = 1; row <= DisplayMemory::kRows; ++row)
    display_.fill_row(row, Cell{kBlank, attribute_});
  state_ = PrintState{};
}

void Console::set_colour(int foreground) {
  if (foreground < 0 || foreground > 31)
    raise_run_time_error(kIllegalFunctionCall);
  const auto background = static_cast<std::uint8_t>(attribute_ & 0x70);
  const auto colour = static_cast<std::uint8_t>(foreground & 0x0F);
  const std::uint8_t blink = foreground >= 16 ? 0x80 : 0x00;
  attribute_ = static_cast<std::uint8_t>(background | colour | blink);
}

void Console::locate(int row, int column) {
  if (row < 1 || row > DisplayMemory::kRows)
    raise_run_time_error(kIllegalFunctionCall);
  if (column < 1 || column > display_.width())
    raise_run_time_error(kIllegalFunctionCall);
  state_ = PrintState{Position{row, column}, false};
}

void Console::print_text(std::string_view text) {
  const int length = static_cast<int>(text.size());
  if (length == 0) return;
  const int width = display_.width();
  // A text that fits on a row never starts on one row and ends on the next.
  if (!state_.scroll_pending && length <= width &&
      state_.position.column + length - 1 > width)
    end_line();
  for (int i = 0; i < length; ++i)
    put_character(static_cast<std::uint8_t>(text[static_cast<std::size_t>(i)]),
                  i + 1 < length);
}

void Console::end_line() {
  if (state_.scroll_pending) scroll();
  if (state_.position.row < kScrollBottom)
    state_.position = Position{state_.position.row + 1, 1};
  else
    scroll();
}

std::string Console::character_from_code(int code) {
  if (code < 0 || code > 255) raise_run_time_error(kIllegalFunctionCall);
  return std::string(1, static_cast<char>(static_cast<unsigned char>(code)));
}

void Console::take_over(Position cursor) {
  attribute_ = 7;
  cursor.row = std::clamp(cursor.row, 1, DisplayMemory::kRows);
  cursor.column = std::clamp(cursor.column, 1, display_.width());
  state_ = PrintState{cursor, false};
  if (cursor.row == DisplayMemory::kRows) end_line();
}

void Console::scroll() {
  display_.move_rows_up(1, kScrollBottom);
  display_.fill_row(kScrollBottom, Cell{kBlank, attribute_});
  state_ = PrintState{Position{kScrollBottom, 1}, false};
}

void Console::put_character(std::uint8_t code, bool more_follow) {
  if (state_.scroll_pending) scroll();
  display_.at(state_.position.row, state_.position.column) =
      Cell{code, attribute_};
  if (++state_.position.column <= display_.width()) return;
  // Wrap: rows 1-23 go down a row; off row 24 or 25 the output goes on at
  // row 24, scrolling now if more follows, else only when it is needed.
  if (state_.position.row < kScrollBottom) {
    state_.position = Position{state_.position.row + 1, 1};
  } else if (more_follow) {
    scroll();
  } else {
    state_ = PrintState{Position{kScrollBottom, 1}, true};
  }
}

}  // namespace cuedeck
