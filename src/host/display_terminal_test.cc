#include "host/display_terminal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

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

TEST(DisplayTerminal, ACharacterCutBetweenWritesIsOneCharacter) {
  const std::vector<std::string> cases[] = {
      {"a\xcc", "\x81", "bc"},              // a combining mark
      {"a\xcc\x81", "\xcc", "\x81" "bc"},      // the second of two
      {"\xe2", "\x96", "\x88", "bc"},        // a full block in three
  };
  for (const auto& writes : cases) {
    DisplayMemory display;
    DisplayTerminal terminal(display, Position{1, 1}, 7);
    for (const std::string& bytes : writes) terminal.write(bytes);
    EXPECT_EQ(codes_at(display, 1, 2, 3), "bc ") << writes[0];
    EXPECT_EQ(terminal.cursor(), (Position{1, 4})) << writes[0];
  }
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

// `unit` repeated to at least `size` bytes.
std::string repeated(std::string_view unit, std::size_t size) {
  std::string bytes;
  bytes.reserve(size + unit.size());
  while (bytes.size() < size) bytes += unit;
  return bytes;
}

// Bytes of every value, the same on every run.
std::string junk(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525 + 1013904223;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// CSI sequences with parameters far beyond any screen or integer, for
// every final byte.
std::string huge_parameters(std::size_t size) {
  const std::string digits(300, '9');
  std::string unit;
  for (char final = 0x40; final < 0x7f; ++final) {
    unit += "\x1b[" + digits + ";" + digits + final;
    unit += "\x1b[?" + digits + final;
  }
  return repeated(unit, size);
}

struct Flood {
  const char* what;
  std::function<std::string(std::size_t)> make;
};

const Flood kFloods[] = {
    {"text without a line end", [](std::size_t n) { return std::string(n, 'y'); }},
    {"text, colours, moves, erases and line ends",
     [](std::size_t n) {
       return repeated("hello \x1b[1;31mworld\x1b[0m\r\n\x1b[25;75H\xe2\x96\x88\xe6\xbc\xa2 wrap\x1b[2K"
                       "\x1b[3;20r\x1b[5L\x1b[4M\x1b[7@\x1b[9P\x1b[r\x1b[44m\x1b[2J\x1b[38;2;1;2;3mx\tz\b\n",
                       n);
     }},
    {"binary junk", junk},
    {"huge CSI parameters", huge_parameters},
    {"an OSC string that never ends", [](std::size_t n) { return "\x1b]0;" + std::string(n, 'x'); }},
    {"a DCS string that never ends", [](std::size_t n) { return "\x1bP" + std::string(n, 'x'); }},
    {"combining marks on one letter", [](std::size_t n) { return "a" + repeated("\xcc\x81", n); }},
    {"cursor queries", [](std::size_t n) { return repeated("\x1b[6n", n); }},
    // REP with nothing, or a character of no width, to repeat
    {"repeats of nothing",
     [](std::size_t n) { return repeated("\x1b[b\x1b[99999b\xe2\x80\x8b\x1b[5b\x1b" "c\x1b[?7;1b", n); }},
};

// After any flood the terminal still emulates: a string ended, the pen
// reset and the cursor sent home put "ok" exactly there.
void expect_still_emulating(DisplayTerminal& terminal, const DisplayMemory& display, const std::string& what) {
  const Position cursor = terminal.cursor();
  EXPECT_TRUE(cursor.row >= 1 && cursor.row <= 25 && cursor.column >= 1 && cursor.column <= 80) << what;
  terminal.write("\x1b\\\x1b[0m\x1b[1;1Hok");
  EXPECT_EQ(codes_at(display, 1, 1, 2), "ok") << what;
  EXPECT_EQ(display.at(1, 1).attribute, 7) << what;
  EXPECT_EQ(terminal.cursor(), (Position{1, 3})) << what;
}

TEST(DisplayTerminal, SurvivesFloodsOfAnyKindInOneWrite) {
  constexpr std::size_t kSize = 4 << 20;  // past the stack when handed over whole
  for (const Flood& flood : kFloods) {
    DisplayMemory display;
    DisplayTerminal terminal(display, Position{1, 1}, 7);
    terminal.write(flood.make(kSize));
    EXPECT_LE(terminal.take_replies().size(), 64u * 1024) << flood.what;
    expect_still_emulating(terminal, display, flood.what);
  }
}

TEST(DisplayTerminal, SurvivesFiftyMegabytesOfEverythingMixed) {
  std::string mixed;
  while (mixed.size() < (50u << 20)) {
    for (const Flood& flood : kFloods) mixed += flood.make(256 << 10);
  }
  // Once in a single write, once in pieces that cut sequences anywhere.
  for (const std::size_t piece : {mixed.size(), std::size_t{65537}}) {
    DisplayMemory display;
    DisplayTerminal terminal(display, Position{12, 40}, 7);
    for (std::size_t at = 0; at < mixed.size(); at += piece) {
      terminal.write(std::string_view(mixed).substr(at, piece));
      terminal.take_replies();
    }
    expect_still_emulating(terminal, display, "mixed, in pieces of " + std::to_string(piece));
  }
}

TEST(DisplayTerminal, KeepsOnlyAFewKiBOfUnreadAnswers) {
  DisplayMemory display;
  DisplayTerminal terminal(display, Position{7, 12}, 7);
  terminal.write(repeated("\x1b[6n", 1 << 20));
  const std::string replies = terminal.take_replies();
  EXPECT_LE(replies.size(), 4096u);
  EXPECT_EQ(replies.substr(0, 7), "\x1b[7;12R");
  // Taken, there is room for the next answers again.
  terminal.write("\x1b[6n");
  EXPECT_EQ(terminal.take_replies(), "\x1b[7;12R");
}

}  // namespace
}  // namespace cuedeck
