// The terminal's answer to a cursor position query (ESC [ row ; column R),
// found among whatever else the terminal input holds. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "console/display_memory.h"

namespace cuedeck {

inline constexpr std::string_view kCursorPositionQuery = "\x1b[6n";

struct CursorReport {
  Position position;
  std::size_t begin = 0;  // where the report starts in the input
  std::size_t end = 0;    // one past its last byte
};

std::optional<CursorReport> find_cursor_report(std::string_view bytes);

// Run start: the console's first print position from the terminal's cursor.
// The display takes the terminal's top 25 rows, so a cursor further down is
// on the bottom row; with no answer the cursor is taken to be on the bottom
// row as well, where a shell leaves it once its screen has filled.
Position start_position_from(std::optional<Position> terminal_cursor, int width);

}  // namespace cuedeck
