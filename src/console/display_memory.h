// The display memory: 25 rows by W columns of cells, each a code page 437
// character code and an attribute byte. It is the single truth of what the
// screen shows and knows nothing of terminals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/screen_position.h"

namespace cuedeck {

// Attribute bits: 0-3 foreground, 4-6 background, 7 blink.
struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

class DisplayMemory {
 public:
  static constexpr int kRows = 25;

  explicit DisplayMemory(int width = 80);

  int rows() const { return kRows; }
  int width() const { return width_; }

  // Rows and columns count from 1.
  Cell& at(int row, int column);
  const Cell& at(int row, int column) const;

  void fill_row(int row, Cell cell);
  // Rows first+1..last move up to first..last-1; row `last` is left as it was.
  void move_rows_up(int first, int last);
  // The block of `rows` by `columns` cells whose top left cell is `from`
  // is copied to `to`, overlapping or not; both blocks lie inside.
  void move_block(Position from, Position to, int rows, int columns);
  // Cells `first` to `first + count - 1` of `row` all become `cell`.
  void fill_cells(int row, int first, int count, Cell cell);

  bool operator==(const DisplayMemory&) const = default;

 private:
  Cell* row_start(int row) { return cells_.data() + static_cast<std::size_t>((row - 1) * width_); }

  int width_;
  std::vector<Cell> cells_;
};

// A readable dump for tests: each row's characters (CP437 shown as UTF-8,
// trailing blanks cut), and with_attributes adds each row's attribute bytes
// as hex runs.
std::string dump_rows(const DisplayMemory& display, bool with_attributes = false);

}  // namespace cuedeck
