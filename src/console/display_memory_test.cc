// The display memory's row moves and the test dump.

#include "console/display_memory.h"

#include <gtest/gtest.h>

#include <utility>

namespace cuedeck {
namespace {

TEST(DisplayMemoryTest, MoveRowsUpLeavesTheLastRowAndTouchesNoOther) {
  DisplayMemory display;
  // Row 1 is filled with 'a' and row 25 with 'y', so a cell's code tells which row it came from.
  for (int row = 1; row <= 25; ++row) display.fill_row(row, Cell{static_cast<std::uint8_t>('a' + row - 1), 7});
  display.move_rows_up(1, 24);
  EXPECT_EQ(display.at(1, 80).code, 'b');
  EXPECT_EQ(display.at(23, 1).code, 'x');
  // Row 24 moved up to 23 and also kept its own content, so 'x' appears twice; 'y' in row 25 shows
  // that nothing beyond `last` moved.
  EXPECT_EQ(display.at(24, 1).code, 'x');
  EXPECT_EQ(display.at(25, 1).code, 'y');
}

// Every cell distinct, so a cell copied from the wrong place shows.
DisplayMemory numbered(int width) {
  DisplayMemory display(width);
  // Codes alone repeat between rows: row 1 column 8 and row 2 column 1 both give 15. The row
  // number in the attribute tells them apart, and the largest code, 25 * 7 + 80 = 255, still fits
  // a byte.
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= width; ++column)
      display.at(row, column) = Cell{static_cast<std::uint8_t>(row * 7 + column),
                                     static_cast<std::uint8_t>(row)};
  return display;
}

// The cell-by-cell copy that the block moves must equal: through a copy,
// so overlap in any direction is right.
DisplayMemory moved_cell_by_cell(DisplayMemory display, Position from, Position to, int rows,
                                 int columns) {
  // The parameter is already the caller's copy; this second one keeps the source unchanged while
  // `display` is being written, so the loop order does not matter.
  const DisplayMemory before = display;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      display.at(to.row + r, to.column + c) = before.at(from.row + r, from.column + c);
  return display;
}

TEST(DisplayMemoryTest, BlockMovesEqualTheCellByCellCopy) {
  struct Case {
    const char* what;
    int width;
    Position from, to;
    int rows, columns;
  } cases[] = {
      {"whole screen up one row", 80, {2, 1}, {1, 1}, 24, 80},
      {"whole screen down one row", 80, {1, 1}, {2, 1}, 24, 80},
      {"scroll window up, forty columns", 40, {2, 1}, {1, 1}, 23, 40},
      {"region down by three", 80, {5, 1}, {8, 1}, 10, 80},
      {"region up by three", 80, {8, 1}, {5, 1}, 10, 80},
      {"characters right within a row", 80, {3, 10}, {3, 12}, 1, 60},
      {"characters left within a row", 80, {3, 12}, {3, 10}, 1, 60},
      {"part rows, up and right", 80, {10, 5}, {9, 7}, 6, 30},
      {"part rows, down and left", 80, {9, 7}, {10, 5}, 6, 30},
      {"to the last row and column", 80, {1, 1}, {25, 80}, 1, 1},
      {"nothing", 80, {1, 1}, {2, 1}, 0, 80},
  };
  for (const Case& c : cases) {
    DisplayMemory display = numbered(c.width);
    const DisplayMemory expected = moved_cell_by_cell(display, c.from, c.to, c.rows, c.columns);
    display.move_block(c.from, c.to, c.rows, c.columns);
    // The dump comparison comes first because its failure output shows the differing rows. The
    // equality below compares the cells themselves, including trailing blanks that the dump cuts.
    EXPECT_EQ(dump_rows(display, true), dump_rows(expected, true)) << c.what;
    EXPECT_TRUE(display == expected) << c.what;
  }
}

TEST(DisplayMemoryTest, MoveRowsUpEqualsTheCellByCellCopy) {
  for (int width : {40, 80}) {
    // The pair 7, 7 covers the early return: last - first is 0, so the reference copy changes
    // nothing either.
    for (auto [first, last] : {std::pair{1, 24}, std::pair{1, 25}, std::pair{5, 9}, std::pair{7, 7}}) {
      DisplayMemory display = numbered(width);
      // For rows 5 to 9 the reference copies the four rows 6 to 9 onto 5 to 8, leaving row 9 as it
      // was.
      const DisplayMemory expected =
          moved_cell_by_cell(display, {first + 1, 1}, {first, 1}, last - first, width);
      display.move_rows_up(first, last);
      EXPECT_TRUE(display == expected) << width << " columns, rows " << first << "-" << last;
    }
  }
}

TEST(DisplayMemoryTest, FillCellsTouchesOnlyItsCells) {
  DisplayMemory display = numbered(80);
  DisplayMemory expected = display;
  // The expected cells are set through at(), independently of the fill. They end at column 80, so
  // a fill one cell too long would spill into row 5 and fail the comparison.
  for (int column = 79; column <= 80; ++column) expected.at(4, column) = Cell{' ', 0x1E};
  display.fill_cells(4, 79, 2, Cell{' ', 0x1E});
  EXPECT_TRUE(display == expected);
  // A count of 0 must write nothing, so the same expected display still holds.
  display.fill_cells(5, 3, 0, Cell{'x', 7});
  EXPECT_TRUE(display == expected);
}

TEST(DisplayMemoryTest, FortyColumnsKeepRowsApart) {
  DisplayMemory display(40);
  // At width 40 this cell has index 39 and row 2 column 1 has index 40, so they are neighbours in
  // memory but must stay distinct.
  display.at(1, 40).code = 'e';
  EXPECT_EQ(display.at(2, 1).code, 32);
  EXPECT_EQ(display.width(), 40);
}

TEST(DisplayMemoryTest, DumpShowsGlyphsCutsTrailingBlanksAndRunsAttributes) {
  DisplayMemory display;
  display.at(1, 1) = Cell{0xDB, 0x0E};
  display.at(1, 2) = Cell{'h', 0x0E};
  display.at(1, 3) = Cell{'i', 0x8F};
  // A character in the last column stops the trimming, so the 79 blanks before it must appear in
  // the dump.
  display.at(2, 80) = Cell{'z', 7};
  const std::string dump = dump_rows(display, true);
  // Two cells of 0E, one of 8F and the 77 untouched cells with the default 07 add up to the 80
  // columns.
  EXPECT_NE(dump.find("01|\u2588hi  [0Ex2 8Fx1 07x77]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("02|" + std::string(79, ' ') + "z  [07x80]\n"), std::string::npos);
  EXPECT_NE(dump.find("25|  [07x80]\n"), std::string::npos);
  // No cell holds a '[', so finding one would mean attributes were printed without being asked
  // for.
  EXPECT_EQ(dump_rows(display).find('['), std::string::npos);
}

}  // namespace
}  // namespace cuedeck
