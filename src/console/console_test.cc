// The console operations against the in-memory display: the fit rule, the
// wrap and pending scroll, the bottom row that never scrolls, and the
// argument checks that leave the state unchanged.

#include "console/console.h"

#include <gtest/gtest.h>

#include <ostream>

#include "base/run_time_error.h"

namespace cuedeck {
namespace {

// A real console writes into an in-memory display, and the tests read the cells, the print
// position and the pending-scroll flag back. The fixture clears the screen first, so a test starts
// from blanks at row 1, column 1, in attribute 7. Scrolls are made visible by lettering the rows
// or filling them with one character, then looking where these ended up. Fit-rule cases run from a
// table, each on a fresh fixture.
constexpr char kBlock = '\xDB';

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console(display) { console.clear_screen(); }

  // Marks each row with its own letter in column 1, so scrolls show.
  void label_rows() {
    // Rows 1 to 25 become A to Y. After one scroll row 1 shows B and row 23 shows X, while row 25
    // keeps Y.
    for (int row = 1; row <= 25; ++row)
      display.at(row, 1).code = static_cast<std::uint8_t>('A' + row - 1);
  }
  std::uint8_t label(int row) const { return display.at(row, 1).code; }
  // Both column bounds are inclusive, and only codes are compared, not attributes. The cast
  // matters for codes above 127, which a signed char would hold as negative numbers.
  bool row_is(int row, char code, int from = 1, int to = 80) const {
    for (int column = from; column <= to; ++column)
      if (display.at(row, column).code != static_cast<std::uint8_t>(code))
        return false;
    return true;
  }
  Position position() const { return console.print_position(); }
  // Catches RunTimeError only; another exception type escapes and fails the test by itself.
  void expect_error_5(auto&& operation) {
    try {
      operation();
      FAIL() << "no run-time error";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), 5);
    }
  }

  // Must stay above the console, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  DisplayMemory display;
  Console console;
};

TEST_F(ConsoleTest, EightySingleBlocksFillRowOneWithoutScrolling) {
  for (int i = 0; i < 80; ++i) console.print_text(std::string(1, kBlock));
  EXPECT_TRUE(row_is(1, kBlock));
  EXPECT_EQ(position(), (Position{2, 1}));
  EXPECT_FALSE(console.print_state().scroll_pending);
}

// Filling row 25 sets the pending scroll on row 24; a locate drops it.
TEST_F(ConsoleTest, FullBottomRowSetsPendingScrollThatLocateDrops) {
  // Both ways end with a last character that nothing follows in its own text, so the scroll is
  // left pending rather than done.
  for (const bool one_text : {false, true}) {
    SCOPED_TRACE(one_text ? "one text" : "80 texts");
    console.clear_screen();
    console.locate(1, 1);
    console.print_text(std::string(80, kBlock));
    console.locate(25, 1);
    if (one_text)
      console.print_text(std::string(80, kBlock));
    else
      for (int i = 0; i < 80; ++i) console.print_text(std::string(1, kBlock));
    EXPECT_EQ(console.print_state(), (PrintState{{24, 1}, true}));
    console.locate(2, 1);
    EXPECT_FALSE(console.print_state().scroll_pending);
    EXPECT_TRUE(row_is(1, kBlock));
    EXPECT_TRUE(row_is(25, kBlock));
    EXPECT_TRUE(row_is(24, ' '));
  }
}

// The scroll owed by the full bottom row is paid only when "x" arrives: rows 1-24 move up, then
// "x" lands on the blanked row 24.
TEST_F(ConsoleTest, PendingScrollHappensBeforeTheNextCharacter) {
  label_rows();
  console.locate(25, 1);
  console.print_text(std::string(80, kBlock));
  console.print_text("x");
  EXPECT_EQ(label(1), 'B');  // one scroll
  EXPECT_TRUE(row_is(25, kBlock));
  EXPECT_EQ(display.at(24, 1).code, 'x');
  EXPECT_EQ(position(), (Position{24, 2}));
}

TEST_F(ConsoleTest, ClearScreenDropsPendingScroll) {
  console.locate(24, 1);
  console.print_text(std::string(80, kBlock));
  ASSERT_TRUE(console.print_state().scroll_pending);
  console.clear_screen();
  EXPECT_EQ(console.print_state(), (PrintState{{1, 1}, false}));
  // Had the flag survived the clearing, this character would have scrolled first and landed on row
  // 24.
  console.print_text("x");
  EXPECT_EQ(display.at(1, 1).code, 'x');
}

TEST_F(ConsoleTest, EightyOneCharactersFromRow25ScrollOnceAndGoOnAtRow24) {
  label_rows();
  console.locate(25, 1);
  // At 81 characters the text is wider than a row, so the fit rule leaves it alone. The 80th
  // character knows that more follows and scrolls at once, with nothing left pending.
  console.print_text(std::string(80, kBlock) + "z");
  EXPECT_EQ(label(1), 'B');
  EXPECT_EQ(label(23), 'X');  // old row 24
  EXPECT_EQ(display.at(24, 1).code, 'z');
  EXPECT_TRUE(row_is(24, ' ', 2, 80));
  EXPECT_TRUE(row_is(25, kBlock));
  EXPECT_EQ(position(), (Position{24, 2}));
}

struct FitCase {
  const char* name;
  Position from;
  int length;
  // Where the text must begin, which differs from `from` when the fit rule moves it down.
  Position first_character;
  Position after;
};

// A case by its name, so that test names stay the same from build to build.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.name; }

class FitRuleTest : public ConsoleTest,
                    public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRuleTest, TextStartsWhereTheFitRuleSays) {
  const FitCase& c = GetParam();
  console.locate(c.from.row, c.from.column);
  console.print_text(std::string(static_cast<std::size_t>(c.length), 'a'));
  EXPECT_EQ(display.at(c.first_character.row, c.first_character.column).code, 'a');
  if (c.first_character.column > 1) {
    // A blank to the left proves that the text did not begin a column early.
    EXPECT_EQ(display.at(c.first_character.row, c.first_character.column - 1).code, ' ');
  }
  EXPECT_EQ(position(), c.after);
}

// The boundary is 60 + 21 - 1 = 80, which still fits; 22 characters would reach 81 and move down.
// A hundred can't fit on any row, so 21 stay on row 5 and 79 go to row 6, ending before column 80.
// From row 25, moving down means scrolling and going on at row 24.
INSTANTIATE_TEST_SUITE_P(
    Console, FitRuleTest,
    ::testing::Values(
        FitCase{"ThirtyAtColumn60MovesDown", {5, 60}, 30, {6, 1}, {6, 31}},
        FitCase{"HundredAtColumn60WrapsAfter21", {5, 60}, 100, {5, 60}, {6, 80}},
        FitCase{"ExactlyTheRestFits", {5, 60}, 21, {5, 60}, {6, 1}},
        FitCase{"OneTooManyMovesDown", {5, 60}, 22, {6, 1}, {6, 23}},
        FitCase{"WholeRowFromColumn2MovesDown", {5, 2}, 80, {6, 1}, {7, 1}},
        FitCase{"EightyOneFromColumn2Stays", {5, 2}, 81, {5, 2}, {6, 3}},
        FitCase{"OnRow25MovesToRow24", {25, 60}, 30, {24, 1}, {24, 31}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConsoleTest, HundredCharactersAtColumn60WrapAfter21) {
  console.locate(5, 60);
  // The letter changes exactly at the expected break, so a wrap one column off shows in either
  // row.
  console.print_text(std::string(21, 'a') + std::string(79, 'b'));
  EXPECT_TRUE(row_is(5, 'a', 60, 80));
  EXPECT_TRUE(row_is(6, 'b', 1, 79));
}

TEST_F(ConsoleTest, EmptyTextChangesNothingAndThenEndLineGivesEmptyLine) {
  console.locate(7, 10);
  // A copy of the whole display, so a change to any cell would be noticed.
  const DisplayMemory before = display;
  console.print_text("");
  EXPECT_EQ(display, before);
  EXPECT_EQ(position(), (Position{7, 10}));
  console.end_line();
  EXPECT_EQ(position(), (Position{8, 1}));
}

TEST_F(ConsoleTest, FullRowThenEndLineLeavesAnEmptyRow) {
  console.locate(3, 1);
  console.print_text(std::string(80, 'a'));
  // The 80th character has already wrapped to row 4, so this end line leaves row 4 empty and goes
  // to row 5.
  console.end_line();
  EXPECT_EQ(position(), (Position{5, 1}));
}

TEST_F(ConsoleTest, FullRow24ThenEndLineScrollsTwice) {
  label_rows();
  console.locate(24, 1);
  console.print_text(std::string(80, kBlock));
  // The pending scroll comes first, then the end line's own, since row 24 can't go further down.
  // The blocks rise from row 24 to 22 and C reaches row 1.
  console.end_line();
  EXPECT_TRUE(row_is(22, kBlock));
  EXPECT_TRUE(row_is(23, ' '));
  EXPECT_TRUE(row_is(24, ' '));
  EXPECT_EQ(label(1), 'C');
  EXPECT_EQ(label(25), 'Y');
  EXPECT_EQ(position(), (Position{24, 1}));
}

TEST_F(ConsoleTest, EndLineOnRow25ScrollsRows1To24Only) {
  label_rows();
  console.locate(25, 5);
  console.end_line();
  EXPECT_EQ(label(1), 'B');
  EXPECT_EQ(label(23), 'X');
  EXPECT_EQ(label(24), ' ');
  EXPECT_EQ(label(25), 'Y');
  EXPECT_EQ(position(), (Position{24, 1}));
}

TEST_F(ConsoleTest, ScrollBlanksRow24InTheCurrentAttribute) {
  console.set_colour(14);
  console.locate(24, 1);
  console.end_line();
  EXPECT_EQ(display.at(24, 80), (Cell{32, 0x0E}));
}

TEST_F(ConsoleTest, ControlCodesAreGlyphsThatTakeOneColumnEach) {
  console.locate(2, 1);
  // The brace list keeps the zero byte as a character; a plain literal would stop there.
  console.print_text(std::string{'\x07', '\x0A', '\x0D', '\x00', '\x7F', 'x'});
  const std::uint8_t expected[] = {7, 10, 13, 0, 127, 'x'};
  for (int column = 1; column <= 6; ++column)
    EXPECT_EQ(display.at(2, column).code, expected[column - 1]);
  EXPECT_EQ(position(), (Position{2, 7}));
  EXPECT_EQ(display.at(3, 1).code, ' ');
}

TEST_F(ConsoleTest, BadLocateRaisesError5AndLeavesThePosition) {
  // Mostly one step outside a limit of rows 1-25 or columns 1-80.
  const Position bad[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, 5}, {26, 0}};
  for (const Position p : bad) {
    console.locate(24, 1);
    // A successful locate would clear this flag, so its survival shows that the check comes before
    // any change.
    console.print_text(std::string(80, 'a'));  // scroll pending
    const PrintState before = console.print_state();
    expect_error_5([&] { console.locate(p.row, p.column); });
    EXPECT_EQ(console.print_state(), before) << p.row << "," << p.column;
  }
}

TEST_F(ConsoleTest, SetColourForegroundAndBlink) {
  // From 16 up, the low four bits are the colour and bit 7 is blink: 31 gives 0x0F | 0x80 = 0x8F.
  const struct {
    int foreground;
    std::uint8_t attribute;
  } cases[] = {{0, 0x00}, {14, 0x0E}, {15, 0x0F}, {16, 0x80}, {31, 0x8F}, {7, 0x07}};
  for (const auto& c : cases) {
    console.set_colour(c.foreground);
    EXPECT_EQ(console.attribute(), c.attribute) << c.foreground;
  }
}

TEST_F(ConsoleTest, BadColourRaisesError5AndKeepsTheAttribute) {
  console.set_colour(30);
  for (const int bad : {32, -1, 1000}) {
    expect_error_5([&] { console.set_colour(bad); });
    EXPECT_EQ(console.attribute(), 0x8E);
  }
}

TEST_F(ConsoleTest, PrintUsesTheCurrentAttribute) {
  console.set_colour(20);
  console.print_text("a");
  EXPECT_EQ(display.at(1, 1), (Cell{'a', 0x84}));
}

TEST_F(ConsoleTest, ClearScreenBlanksRow25InTheCurrentAttribute) {
  console.locate(25, 1);
  console.print_text("abc");
  // Set after the text is printed, so the cleared cells must take the new attribute, not the one
  // already there.
  console.set_colour(1);
  console.clear_screen();
  for (const int row : {1, 24, 25})
    EXPECT_EQ(display.at(row, 1), (Cell{32, 0x01})) << row;
  EXPECT_EQ(position(), (Position{1, 1}));
}

TEST_F(ConsoleTest, CharacterFromCode) {
  EXPECT_EQ(Console::character_from_code(0), std::string(1, '\0'));
  EXPECT_EQ(Console::character_from_code(255), "\xFF");
  for (const int bad : {256, -1})
    expect_error_5([&] { Console::character_from_code(bad); });
}

TEST_F(ConsoleTest, TakeOverOnRow25MakesOneEndLine) {
  label_rows();
  console.set_colour(14);
  // Column 17 is lost because the end line restarts at column 1, and colour 14 gives way to 7.
  console.take_over(Position{25, 17});
  EXPECT_EQ(console.attribute(), 7);
  EXPECT_EQ(label(1), 'B');
  EXPECT_EQ(label(25), 'Y');
  EXPECT_EQ(console.print_state(), (PrintState{{24, 1}, false}));
}

TEST_F(ConsoleTest, TakeOverElsewhereKeepsTheCursorPosition) {
  label_rows();
  console.take_over(Position{10, 17});
  EXPECT_EQ(label(1), 'A');
  EXPECT_EQ(position(), (Position{10, 17}));
}

TEST_F(ConsoleTest, PrintStateComesBackExactly) {
  console.locate(24, 1);
  console.print_text(std::string(80, 'a'));
  const PrintState saved = console.print_state();
  // This locate drops the pending scroll, so only the restore can bring it back. The "b" then
  // scrolls first, lifting the full row to 23.
  console.locate(3, 3);
  console.restore_print_state(saved);
  console.print_text("b");
  EXPECT_EQ(display.at(24, 1).code, 'b');
  EXPECT_TRUE(row_is(23, 'a'));
}

}  // namespace
}  // namespace cuedeck
