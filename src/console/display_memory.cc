// The display memory's cell grid and its readable dump for tests.

#include "console/display_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"
#include "base/utf8.h"

namespace cuedeck {

DisplayMemory::DisplayMemory(int width)
    : width_(width), cells_(static_cast<std::size_t>(kRows * width)) {}

Cell& DisplayMemory::at(int row, int column) {
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
}

const Cell& DisplayMemory::at(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * width_ + (column - 1))];
}

// Every line a command prints scrolls the screen: rows move as whole
// blocks of memory, not cell by cell.
void DisplayMemory::fill_row(int row, Cell cell) { fill_cells(row, 1, width_, cell); }

void DisplayMemory::fill_cells(int row, int first, int count, Cell cell) {
  Cell* start = row_start(row) + (first - 1);
  std::fill(start, start + count, cell);
}

void DisplayMemory::move_rows_up(int first, int last) {
  if (first >= last) return;
  std::memmove(row_start(first), row_start(first + 1),
               static_cast<std::size_t>((last - first) * width_) * sizeof(Cell));
}

void DisplayMemory::move_block(Position from, Position to, int rows, int columns) {
  if (rows <= 0 || columns <= 0) return;
  const auto bytes = static_cast<std::size_t>(columns) * sizeof(Cell);
  // Moving down, the lowest row goes first, so no row is overwritten
  // before it has been copied; memmove settles overlap within a row.
  const bool downwards = to.row > from.row;
  for (int i = 0; i < rows; ++i) {
    const int offset = downwards ? rows - 1 - i : i;
    std::memmove(row_start(to.row + offset) + (to.column - 1),
                 row_start(from.row + offset) + (from.column - 1), bytes);
  }
}

namespace {

std::string row_text(const DisplayMemory& display, int row) {
  int end = display.width();
  while (end > 0 && display.at(row, end).code == 32) --end;
  std::string text;
  for (int column = 1; column <= end; ++column)
    append_utf8(text, unicode_from_cp437(display.at(row, column).code));
  return text;
}

// Attribute bytes as runs: "07x80" or "0Ex3 07x77".
std::string row_attributes(const DisplayMemory& display, int row) {
  std::string runs;
  int column = 1;
  while (column <= display.width()) {
    const std::uint8_t attribute = display.at(row, column).attribute;
    int length = 0;
    while (column + length <= display.width() &&
           display.at(row, column + length).attribute == attribute)
      ++length;
    char run[32];
    std::snprintf(run, sizeof run, "%s%02Xx%d", runs.empty() ? "" : " ",
                  attribute, length);
    runs += run;
    column += length;
  }
  return runs;
}

}  // namespace

std::string dump_rows(const DisplayMemory& display, bool with_attributes) {
  std::string dump;
  for (int row = 1; row <= display.rows(); ++row) {
    char label[16];
    std::snprintf(label, sizeof label, "%02d|", row);
    dump += label;
    dump += row_text(display, row);
    if (with_attributes) {
      dump += "  [";
      dump += row_attributes(display, row);
      dump += "]";
    }
    dump += '\n';
  }
  return dump;
}

}  // namespace cuedeck
