// The renderer's bytes fed through a terminal emulator: what the screen
// shows afterwards, and that the real terminal never scrolls.

#include "console/terminal_renderer.h"

#include <gtest/gtest.h>

#include "support/emulated_screen.h"

namespace cuedeck {
namespace {

// A terminal emulator of the given size, started full of 'X' so that every
// cell the renderer leaves out shows.
class EmulatedTerminal : public testing::EmulatedScreen {
 public:
  // Places each row with a cursor move rather than a newline, so the fill does not depend on
  // wrapping.
  explicit EmulatedTerminal(TerminalSize size) : EmulatedScreen(size.rows, size.columns) {
    for (int row = 1; row <= size.rows; ++row) {
      feed(cursor_to(Position{row, 1}));
      // One short of the full width, 79 of 80 columns, so that no row ends with a wrap pending.
      // The last column is therefore not filled with 'X'.
      feed(std::string(static_cast<std::size_t>(size.columns - 1), 'X'));
    }
    feed("\x1b[H");
    // Taken after the fill, so that scrolled_lines() counts only what the test itself feeds.
    scrolled_before_ = EmulatedScreen::scrolled_lines();
  }
  // Hides the base class's method of the same name, so the call inside must be qualified or it
  // would call itself.
  Position cursor() const {
    const auto [row, column] = EmulatedScreen::cursor();
    return Position{row, column};
  }
  int scrolled_lines() const { return EmulatedScreen::scrolled_lines() - scrolled_before_; }

 private:
  int scrolled_before_ = 0;
};

// Every row holds its own letter, so a scroll or a misplaced row shows.
DisplayMemory row_letters() {
  DisplayMemory display;
  // Row 1 holds 'a', row 12 'l', row 20 't' and row 25 'y'; the tests below rely on these letters.
  for (int row = 1; row <= 25; ++row)
    display.fill_row(row, Cell{static_cast<std::uint8_t>('a' + row - 1), 7});
  return display;
}

// The position does not matter here: render_frame ignores it while the cursor is hidden.
constexpr CursorState kHidden{Position{1, 1}, false};

// With no last frame even blank cells must be sent, or the 'X' fill would show through.
TEST(TerminalRendererTest, FirstFrameDrawsEveryCellOverUnknownContent) {
  EmulatedTerminal terminal({25, 80});
  const DisplayMemory blank;
  terminal.feed(render_frame(nullptr, blank, kHidden, {25, 80}));
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(terminal.glyph(row, column), U' ') << row << "," << column;
  EXPECT_EQ(terminal.scrolled_lines(), 0);
  EXPECT_FALSE(terminal.cursor_visible());
}

// The bottom-right cell is the one that makes a careless terminal scroll.
TEST(TerminalRendererTest, FullScreenOnAnExactlyFittingTerminalNeverScrolls) {
  EmulatedTerminal terminal({25, 80});
  const DisplayMemory letters = row_letters();
  terminal.feed(render_frame(nullptr, letters, kHidden, {25, 80}));
  // Built by hand, as the record a caller would keep after the flush above.
  ShownFrame shown{letters, kHidden};
  // Then change the bottom-right cell, followed by the top-left one.
  DisplayMemory next = letters;
  // Cells go out row by row, so '@' is sent first and '#' last. That leaves the terminal in its
  // bottom-right corner with a wrap pending, which the cursor check further down depends on.
  next.at(25, 80).code = '#';
  next.at(1, 1).code = '@';
  next.at(2, 1).code = '!';
  terminal.feed(render_frame(&shown, next, kHidden, {25, 80}));
  EXPECT_EQ(terminal.scrolled_lines(), 0);
  EXPECT_EQ(terminal.glyph(1, 1), U'@');
  EXPECT_EQ(terminal.glyph(1, 2), U'a');
  EXPECT_EQ(terminal.glyph(2, 1), U'!');
  // A scroll by one line would have brought row 25's text up to this row.
  EXPECT_EQ(terminal.glyph(24, 80), U'x');
  EXPECT_EQ(terminal.glyph(25, 79), U'y');
  EXPECT_EQ(terminal.glyph(25, 80), U'#');
  // And a visible cursor after it is placed, not left to wrap.
  shown = ShownFrame{next, kHidden};
  // No cell differs, so this frame is only a cursor move and the show sequence. The move cancels
  // the pending wrap; without it the next byte would wrap and scroll the screen.
  terminal.feed(render_frame(&shown, next, CursorState{{25, 80}, true}, {25, 80}));
  terminal.feed("Z");  // the shell's first byte after the run
  EXPECT_EQ(terminal.scrolled_lines(), 0);
  EXPECT_EQ(terminal.glyph(25, 80), U'Z');
}

// Covers both cursor states: a hidden cursor is not hidden again, and a visible one in the same
// place is neither moved nor shown again.
TEST(TerminalRendererTest, UnchangedRedrawSendsNothing) {
  const DisplayMemory letters = row_letters();
  const ShownFrame shown{letters, kHidden};
  EXPECT_EQ(render_frame(&shown, letters, kHidden, {25, 80}), "");
  const ShownFrame with_cursor{letters, CursorState{{3, 4}, true}};
  EXPECT_EQ(render_frame(&with_cursor, letters, CursorState{{3, 4}, true}, {25, 80}), "");
}

TEST(TerminalRendererTest, OneChangedCellSendsOnlyThatCell) {
  EmulatedTerminal terminal({25, 80});
  const DisplayMemory letters = row_letters();
  terminal.feed(render_frame(nullptr, letters, kHidden, {25, 80}));
  // Changes the terminal behind the renderer's back. Row 10 holds 'j' in both frames, so a repaint
  // of this cell would replace the 'X'.
  terminal.feed("\x1b[10;10HX");  // a cell the next frame must not repaint
  const ShownFrame shown{letters, kHidden};
  DisplayMemory next = letters;
  next.at(12, 40) = Cell{0xDB, 0x0E};
  const std::string bytes = render_frame(&shown, next, kHidden, {25, 80});
  // The expected bytes are 8 for the move to 12;40, 10 for the colours "0;93;40" with their escape
  // and final letter, and 3 for the glyph, 21 in all. The cursor is already hidden, so no hide is
  // added.
  EXPECT_LE(bytes.size(), 24u) << bytes.substr(1);
  terminal.feed(bytes);
  EXPECT_EQ(terminal.glyph(12, 40), U'\u2588');
  EXPECT_EQ(terminal.glyph(12, 41), U'l');
  EXPECT_EQ(terminal.glyph(10, 10), U'X');
}

TEST(TerminalRendererTest, GlyphsAreCodePage437AndNeverControlFunctions) {
  EmulatedTerminal terminal({25, 80});
  DisplayMemory display;
  // Sent raw, 7, 10, 13, 27 and 127 would be bell, line feed, carriage return, escape and delete.
  const std::uint8_t codes[] = {0xDB, 1, 7, 10, 13, 27, 127, 0x82, 0, 0xFF};
  const char32_t glyphs[] = {U'\u2588', U'\u263A', U'\u2022', U'\u25D9', U'\u266A',
                             U'\u2190', U'\u2302', U'\u00E9', U' ', U'\u00A0'};
  for (std::size_t i = 0; i < std::size(codes); ++i)
    display.at(3, static_cast<int>(i) + 1).code = codes[i];
  const std::string bytes = render_frame(nullptr, display, kHidden, {25, 80});
  // Unsigned on purpose: where char is signed, the UTF-8 bytes from 0x80 up would be negative and
  // fail the check. Escape is let through because the frame's own sequences start with it.
  for (const unsigned char byte : bytes)
    ASSERT_TRUE(byte >= 0x20 || byte == 0x1b) << int(byte);
  terminal.feed(bytes);
  for (std::size_t i = 0; i < std::size(codes); ++i)
    EXPECT_EQ(terminal.glyph(3, static_cast<int>(i) + 1), glyphs[i]) << int(codes[i]);
  // The cell after the last code is still blank, so no glyph took more than its one column.
  EXPECT_EQ(terminal.glyph(3, static_cast<int>(std::size(codes)) + 1), U' ');
}

TEST(TerminalRendererTest, PcColoursAsAnsiColoursOnBlackWithBlink) {
  // The PC order has blue as 1 and red as 4, ANSI the reverse, so 0x01 expects 4 and 0x04 expects
  // 1. The intensity bit adds 8: 0x09 expects 4 + 8 = 12.
  const struct {
    std::uint8_t attribute;
    int foreground_index;
    bool blink;
  } cases[] = {
      {0x00, 0, false}, {0x01, 4, false}, {0x02, 2, false}, {0x03, 6, false},
      {0x04, 1, false}, {0x05, 5, false}, {0x06, 3, false}, {0x07, 7, false},
      {0x08, 8, false}, {0x09, 12, false}, {0x0C, 9, false}, {0x0E, 11, false},
      {0x0F, 15, false}, {0x80, 0, true}, {0x8F, 15, true},
  };
  EmulatedTerminal terminal({25, 80});
  DisplayMemory display;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    display.at(1, static_cast<int>(i) + 1) = Cell{'a', cases[i].attribute};
  terminal.feed(render_frame(nullptr, display, kHidden, {25, 80}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const VTermScreenCell cell = terminal.cell(1, static_cast<int>(i) + 1);
    SCOPED_TRACE(int(cases[i].attribute));
    // The colour is a union, so its index may be read only once the colour is known to be an
    // indexed one.
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
    EXPECT_EQ(cell.fg.indexed.idx, cases[i].foreground_index);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
    EXPECT_EQ(cell.bg.indexed.idx, 0);  // black, not the terminal's default
    EXPECT_EQ(bool(cell.attrs.blink), cases[i].blink);
  }
}

TEST(TerminalRendererTest, SmallerTerminalIsClippedWithoutWrapOrScroll) {
  EmulatedTerminal terminal({20, 60});
  const DisplayMemory letters = row_letters();
  // The cursor lies outside the terminal as well, so this one frame tests the clipping of both
  // cells and cursor.
  terminal.feed(render_frame(nullptr, letters, CursorState{{25, 80}, true}, {20, 60}));
  EXPECT_EQ(terminal.scrolled_lines(), 0);
  EXPECT_EQ(terminal.glyph(1, 60), U'a');
  // Had row 1 run on past column 60, its 'a' would stand here.
  EXPECT_EQ(terminal.glyph(2, 1), U'b');
  EXPECT_EQ(terminal.glyph(20, 60), U't');
  EXPECT_EQ(terminal.cursor(), (Position{20, 60}));
}

TEST(TerminalRendererTest, BiggerTerminalKeepsWhatLiesOutsideTheDisplay) {
  EmulatedTerminal terminal({30, 100});
  terminal.feed(render_frame(nullptr, row_letters(), kHidden, {30, 100}));
  EXPECT_EQ(terminal.glyph(25, 80), U'y');
  // This 'X' and the one in row 26 come from the constructor's fill and show that nothing was
  // drawn or erased beyond 25 x 80.
  EXPECT_EQ(terminal.glyph(25, 81), U'X');
  EXPECT_EQ(terminal.glyph(26, 1), U'X');
}

TEST(TerminalRendererTest, CursorShownAtThePrintPositionAndHiddenAgain) {
  EmulatedTerminal terminal({25, 80});
  const DisplayMemory letters = row_letters();
  terminal.feed(render_frame(nullptr, letters, kHidden, {25, 80}));
  ShownFrame shown{letters, kHidden};
  const CursorState at_print_position{{7, 33}, true};
  // Only the cursor differs from the shown frame, so a move and the show sequence are all that is
  // sent.
  terminal.feed(render_frame(&shown, letters, at_print_position, {25, 80}));
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor(), (Position{7, 33}));
  // A change drawn while the cursor shows leaves it where it belongs.
  shown = ShownFrame{letters, at_print_position};
  DisplayMemory next = letters;
  next.at(20, 5).code = '*';
  // Here the cursor is hidden, the cell drawn at (20, 5), and the cursor then put back and shown,
  // although its state is the same in both frames.
  terminal.feed(render_frame(&shown, next, at_print_position, {25, 80}));
  EXPECT_TRUE(terminal.cursor_visible());
  EXPECT_EQ(terminal.cursor(), (Position{7, 33}));
  shown = ShownFrame{next, at_print_position};
  // With no cell changed, the hide comes from the branch for cursor-only frames.
  terminal.feed(render_frame(&shown, next, kHidden, {25, 80}));
  EXPECT_FALSE(terminal.cursor_visible());
}

TEST(SmallTerminalLine, OnlyForATerminalShortOfRowsOrColumns) {
  struct Case {
    TerminalSize size;
    const char* expected;
  };
  // An exact fit and a larger terminal give no line. One row short, one column short, and ample
  // rows with too few columns each give one, so neither dimension makes up for the other.
  const Case cases[] = {
      {{25, 80}, ""},
      {{50, 132}, ""},
      {{24, 80},
       "cuedeck: the terminal is 24 rows x 80 columns, smaller than the 80x25 the screen needs, "
       "which it cuts off; resize it to at least 80 columns and 25 rows, or use a console of that size\n"},
      {{25, 79},
       "cuedeck: the terminal is 25 rows x 79 columns, smaller than the 80x25 the screen needs, "
       "which it cuts off; resize it to at least 80 columns and 25 rows, or use a console of that size\n"},
      {{60, 40},
       "cuedeck: the terminal is 60 rows x 40 columns, smaller than the 80x25 the screen needs, "
       "which it cuts off; resize it to at least 80 columns and 25 rows, or use a console of that size\n"},
  };
  for (const Case& c : cases) {
    // The arguments are rows, then columns, while the message names the needed screen the other
    // way round, as 80x25.
    EXPECT_EQ(small_terminal_line(c.size, 25, 80), c.expected) << c.size.rows << "x" << c.size.columns;
  }
}

}  // namespace
}  // namespace cuedeck
