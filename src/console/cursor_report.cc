// Parsing the cursor position report and mapping it onto the display.

#include "console/cursor_report.h"

#include <algorithm>

namespace cuedeck {

namespace {

// Reads a decimal number at bytes[i...]; nullopt when there is no digit.
std::optional<int> read_number(std::string_view bytes, std::size_t& i) {
  const std::size_t start = i;
  int number = 0;
  while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') {
    // Past 100000, further digits are still consumed but no longer added, so a long run cannot
    // overflow int; the largest result is 999999.
    if (number < 100000) number = number * 10 + (bytes[i] - '0');
    ++i;
  }
  if (i == start) return std::nullopt;
  return number;
}

// Needs ESC [ at begin, which the search below guarantees. Each number must be followed at once by
// its own delimiter, so input cut off before the R gives nullopt.
std::optional<CursorReport> report_at(std::string_view bytes, std::size_t begin) {
  std::size_t i = begin + 2;  // past ESC [
  const auto row = read_number(bytes, i);
  if (!row || i >= bytes.size() || bytes[i] != ';') return std::nullopt;
  ++i;
  const auto column = read_number(bytes, i);
  if (!column || i >= bytes.size() || bytes[i] != 'R') return std::nullopt;
  return CursorReport{Position{*row, *column}, begin, i + 1};
}

}  // namespace

std::optional<CursorReport> find_cursor_report(std::string_view bytes) {
  // A failed candidate only moves the search one byte on, so in "q ESC[A ESC[12;34R" the arrow key
  // at 1 is passed over and the report at 4 is found.
  for (std::size_t at = bytes.find("\x1b["); at != std::string_view::npos;
       at = bytes.find("\x1b[", at + 1)) {
    if (const auto report = report_at(bytes, at)) return report;
  }
  return std::nullopt;
}

Position start_position_from(std::optional<Position> terminal_cursor, int width) {
  if (!terminal_cursor) return Position{DisplayMemory::kRows, 1};
  // With width 80, row 40 and column 100 become 25 and 80, and a zero becomes 1. width must be at
  // least 1 for the clamp to be valid.
  return Position{std::clamp(terminal_cursor->row, 1, DisplayMemory::kRows),
                  std::clamp(terminal_cursor->column, 1, width)};
}

}  // namespace cuedeck
