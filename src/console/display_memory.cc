// The display memory's cell grid and its readable dump for tests.

#include "console/display_memory.h"

#include <cstdio>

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

void DisplayMemory::fill_row(int row, Cell cell) {
  for (int column = 1; column <= width_; ++column) at(row, column) = cell;
}

void DisplayMemory::move_rows_up(int first, int last) {
  for (int row = first; row < last; ++row)
    for (int column = 1; column <= width_; ++column)
      at(row, column) = at(row + 1, column);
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
