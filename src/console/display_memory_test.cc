// The display memory's row moves and the test dump.

#include "console/display_memory.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

TEST(DisplayMemoryTest, MoveRowsUpLeavesTheLastRowAndTouchesNoOther) {
  DisplayMemory display;
  for (int row = 1; row <= 25; ++row) display.fill_row(row, Cell{static_cast<std::uint8_t>('a' + row - 1), 7});
  display.move_rows_up(1, 24);
  EXPECT_EQ(display.at(1, 80).code, 'b');
  EXPECT_EQ(display.at(23, 1).code, 'x');
  EXPECT_EQ(display.at(24, 1).code, 'x');
  EXPECT_EQ(display.at(25, 1).code, 'y');
}

TEST(DisplayMemoryTest, FortyColumnsKeepRowsApart) {
  DisplayMemory display(40);
  display.at(1, 40).code = 'e';
  EXPECT_EQ(display.at(2, 1).code, 32);
  EXPECT_EQ(display.width(), 40);
}

TEST(DisplayMemoryTest, DumpShowsGlyphsCutsTrailingBlanksAndRunsAttributes) {
  DisplayMemory display;
  display.at(1, 1) = Cell{0xDB, 0x0E};
  display.at(1, 2) = Cell{'h', 0x0E};
  display.at(1, 3) = Cell{'i', 0x8F};
  display.at(2, 80) = Cell{'z', 7};
  const std::string dump = dump_rows(display, true);
  EXPECT_NE(dump.find("01|\u2588hi  [0Ex2 8Fx1 07x77]\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("02|" + std::string(79, ' ') + "z  [07x80]\n"), std::string::npos);
  EXPECT_NE(dump.find("25|  [07x80]\n"), std::string::npos);
  EXPECT_EQ(dump_rows(display).find('['), std::string::npos);
}

}  // namespace
}  // namespace cuedeck
