#include "host/display_terminal.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

std::string codes_at(const DisplayMemory& display, int row, int column, int n) {
  std::string codes;
  for (int c = column; c < column + n; ++c) {
    codes.push_back(static_cast<char>(display.at(row, c).code));
  }
  return codes;
}

void fill_with(DisplayMemory& display, char code) {
  for (int row = 1; row <= display.rows(); ++row) {
    display.fill_row(row, Cell{static_cast<std::uint8_t>(code), 7});
  }
}

TEST(DisplayTerminal, WritesFromTheStartPositionAndKeepsTheRest) {
  DisplayMemory display;
  fill_with(display, '.');
  DisplayTerminal terminal(display, Position{5, 10}, 7);
  terminal.write("hello\r\nworld");
  EXPECT_EQ(codes_at(display, 5, 8, 8), "..hello.");
  EXPECT_EQ(codes_at(display, 6, 1, 6), "world.");
  EXPECT_EQ(codes_at(display, 4, 1, 3), "...");
  EXPECT_EQ(terminal.cursor(), (Position{6, 6}));
}

TEST(DisplayTerminal, WrapsAtTheLastColumn) {
  DisplayMemory display;
  DisplayTerminal terminal(display, Position{1, 1}, 7);
  terminal.write(std::string(80, 'a'));
  EXPECT_EQ(terminal.cursor(), (Position{1, 80}));  // the wrap is pending
  terminal.write("bc");
  EXPECT_EQ(codes_at(display, 1, 80, 1), "a");
  EXPECT_EQ(codes_at(display, 2, 1, 3), "bc ");
}

TEST(DisplayTerminal, ScrollsAllRowsAtTheBottom) {
  DisplayMemory display;
  for (int row = 1; row <= 25; ++row) {
    display.fill_row(row, Cell{static_cast<std::uint8_t>('A' + row - 1), 7});
  }
  DisplayTerminal terminal(display, Position{25, 1}, 7);
  terminal.write("x\r\ny");
  EXPECT_EQ(codes_at(display, 1, 1, 1), "B");  // row 1 is gone
  EXPECT_EQ(codes_at(display, 23, 1, 1), "X");
  EXPECT_EQ(codes_at(display, 24, 1, 2), "xY");
  EXPECT_EQ(codes_at(display, 25, 1, 2), "y ");
  EXPECT_EQ(display.at(25, 2).attribute, 7);
}

TEST(DisplayTerminal, MapsColoursOntoAttributes) {
  struct Case {
    const char* output;
    std::uint8_t base;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"x", 14, 14},                  // no colour of its own: the console's
      {"\x1b[31mx", 7, 4},            // red
      {"\x1b[33mx", 7, 6},            // yellow is PC brown
      {"\x1b[1;34mx", 7, 9},          // bold blue is light blue
      {"\x1b[1mx", 7, 15},            // bold default is bright
      {"\x1b[94mx", 7, 9},            // bright blue
      {"\x1b[32;44mx", 7, 0x12},      // green on blue
      {"\x1b[7mx", 7, 0x70},          // reverse
      {"\x1b[5mx", 7, 0x87},          // blink
      {"\x1b[31m\x1b[0mx", 14, 14},   // reset to the console's
      {"\x1b[38;5;203mx", 7, 12},     // 256-colour salmon: light red
      {"\x1b[38;2;0;0;170mx", 7, 1},  // RGB blue
      {"\x1b[31m\x1b[39mx", 10, 10},  // default foreground again
  };
  for (const Case& c : cases) {
    DisplayMemory display;
    DisplayTerminal terminal(display, Position{3, 3}, c.base);
    terminal.write(c.output);
    EXPECT_EQ(display.at(3, 3).attribute, c.expected) << c.output + 1;
  }
}

TEST(DisplayTerminal, StoresCodePage437Codes) {
  DisplayMemory display;
  DisplayTerminal terminal(display, Position{1, 1}, 7);
  terminal.write("\xc3");  // UTF-8 split across two writes
  terminal.write("\xa9\xe2\x96\x88\xe2\x98\xba\xe2\x82\xac\xe6\xbc\xa2|");
  // é, full block, smiley, euro (none in 437), a double-width character
  EXPECT_EQ(codes_at(display, 1, 1, 7), "\x82\xdb\x01??\x20|");
}

TEST(DisplayTerminal, ErasesWithTheCurrentColours) {
  DisplayMemory display;
  fill_with(display, '#');
  DisplayTerminal terminal(display, Position{2, 5}, 7);
  terminal.write("\x1b[K");
  EXPECT_EQ(codes_at(display, 2, 3, 4), "##  ");
  terminal.write("\x1b[44m\x1b[2J");
  EXPECT_EQ(codes_at(display, 25, 80, 1), " ");
  EXPECT_EQ(display.at(25, 80).attribute, 0x17);
}

TEST(DisplayTerminal, AnswersCursorQueries) {
  DisplayMemory display;
  DisplayTerminal terminal(display, Position{7, 12}, 7);
  terminal.write("\x1b[6n");
  EXPECT_EQ(terminal.take_replies(), "\x1b[7;12R");
  EXPECT_EQ(terminal.take_replies(), "");
}

TEST(DisplayTerminal, FollowsTheDisplayWidth) {
  DisplayMemory display(40);
  DisplayTerminal terminal(display, Position{1, 39}, 7);
  terminal.write("abc");
  EXPECT_EQ(codes_at(display, 1, 39, 2), "ab");
  EXPECT_EQ(codes_at(display, 2, 1, 1), "c");
}

}  // namespace
}  // namespace cuedeck
