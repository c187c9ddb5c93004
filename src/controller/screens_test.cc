// What each screen element leaves in the display memory: texts, columns,
// colours and the print position afterwards.
#include "controller/screens.h"

#include <gtest/gtest.h>

#include "controller/code_positions.h"
#include "controller/colour_counter.h"
#include "support/fake_system.h"

namespace cuedeck::screens {
namespace {

using cuedeck::testing::FakeSystem;

// Rows and columns count from 1, string offsets from 0: column c is at offset c - 1, so substr(32,
// 7) reads columns 33 to 39. The text spans the full display width, trailing blanks included.
std::string row_text(const DisplayMemory& d, int row) {
  std::string text;
  for (int c = 1; c <= d.width(); ++c) text += static_cast<char>(d.at(row, c).code);
  return text;
}

// Only code 219 becomes '#'; any other code reads as a blank. This lets a row be compared as plain
// text.
std::string blocks_and_blanks(const DisplayMemory& d, int row, int length) {
  std::string out;
  for (int c = 1; c <= length; ++c) out += d.at(row, c).code == 219 ? '#' : ' ';
  return out;
}

// title_frame sets the colour from the counter before advancing it, so the third pass draws in 3
// and leaves the counter at 4.
TEST(TitleFrame, BarsStayInPlaceAndRowsTakeTheCounterColour) {
  FakeSystem sys;
  ColourCounter counter;
  counter.reset(sys.ops, at::kColourCounterReset);
  for (int pass = 0; pass < 3; ++pass) title_frame(sys.ops, counter);  // colour 3

  const DisplayMemory& d = sys.display;
  // Each bar fills its row to column 80. A scroll after the last block of row 25 would lift that
  // bar to row 24 and push the top one off the display.
  for (int row : {1, 25}) {
    for (int c = 1; c <= 80; ++c) {
      ASSERT_EQ(d.at(row, c), (Cell{219, 3})) << "row " << row << " col " << c;
    }
  }
  EXPECT_EQ(row_text(d, 2).substr(32, 7), "Cuedeck");
  EXPECT_EQ(row_text(d, 2).substr(40, 6), "v1.1.1");
  EXPECT_EQ(row_text(d, 3).substr(27, 3), "by ");
  EXPECT_EQ(row_text(d, 3).substr(30, kAuthor.size()), kAuthor);
  // The printed texts, their blanks included, are in the frame's colour.
  for (int c = 1; c <= 48; ++c) EXPECT_EQ(d.at(2, c).attribute, 3) << c;
  // 27 blanks and "by " make 30 columns before the author's name.
  for (int c = 1; c <= 30 + static_cast<int>(kAuthor.size()); ++c) {
    EXPECT_EQ(d.at(3, c).attribute, 3) << c;
  }
  EXPECT_EQ(row_text(d, 4), std::string(80, ' '));
  EXPECT_EQ(sys.console.print_position(), (Position{4, 1}));
  EXPECT_EQ(sys.console.attribute(), 7);
  EXPECT_EQ(counter.value(), 4.0f);
}

// Each banner row against its run lengths: blocks and blanks alternating.
TEST(IdleScreen, BannerRowsSpellFeedMeInSixtyEightColumns) {
  // Even positions are blocks, odd ones blanks. The fourth row has an even number of runs because
  // it ends in blanks, 12 of them, where the others end in two blocks.
  const std::vector<std::vector<int>> runs = {
      {5, 5, 5, 5, 5, 5, 6, 7, 7, 5, 6, 5, 2},
      {1, 9, 1, 9, 1, 9, 1, 5, 1, 6, 1, 2, 1, 2, 1, 5, 1, 10, 2},
      {5, 5, 5, 5, 5, 5, 1, 4, 1, 7, 1, 2, 1, 2, 1, 5, 6, 5, 2},
      {1, 9, 1, 9, 1, 9, 1, 3, 2, 7, 1, 2, 1, 2, 1, 5, 1, 12},
      {1, 9, 5, 5, 5, 5, 5, 8, 1, 2, 1, 2, 1, 5, 6, 5, 2},
  };
  FakeSystem sys;
  idle_screen(sys.ops);
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::string expected;
    for (std::size_t i = 0; i < runs[r].size(); ++i) {
      expected += std::string(runs[r][i], i % 2 == 0 ? '#' : ' ');
    }
    // Checks the table itself first, so that a mistyped run is not taken for a wrong banner.
    ASSERT_EQ(expected.size(), 68u);
    const int row = static_cast<int>(r) + 1;
    EXPECT_EQ(blocks_and_blanks(sys.display, row, 68), expected) << "row " << row;
    // Column 1 is a block in all five rows, so its attribute is the banner's colour.
    EXPECT_EQ(sys.display.at(row, 1).attribute, 14);
  }
  EXPECT_EQ(row_text(sys.display, 6), std::string(80, ' '));
  EXPECT_TRUE(row_text(sys.display, 7).starts_with("Checking for new files....."));
  EXPECT_TRUE(row_text(sys.display, 8).starts_with("Press Q to terminate"));
  EXPECT_EQ(sys.display.at(7, 1).attribute, 7);
  EXPECT_EQ(sys.console.print_position(), (Position{9, 1}));
}

TEST(CreditsScreen, GroupNameRunsDownwardsAndSitesStartAtColumn25) {
  FakeSystem sys;
  credits_screen(sys.ops);
  const DisplayMemory& d = sys.display;
  EXPECT_TRUE(row_text(d, 1).starts_with("Cuedeck 1.2 was brought to you by:"));
  // Padded to six characters, one for each of rows 3 to 8, so the blanks below a shorter word are
  // checked too.
  const std::string columns[] = {"Brisk ", "At    ", "Harbor"};
  const int at[] = {12, 18, 24};
  for (int i = 0; i < 3; ++i) {
    for (int row = 3; row <= 8; ++row) {
      EXPECT_EQ(static_cast<char>(d.at(row, at[i]).code), columns[i][row - 3])
          << "row " << row << " col " << at[i];
    }
  }
  // Just the first row of the name is yellow; the colour is back at 7 before row 4 is printed.
  EXPECT_EQ(d.at(3, 12).attribute, 14);
  EXPECT_EQ(d.at(4, 12).attribute, 7);
  // The label and its dots take 24 characters, so the address starts at offset 24, which is column
  // 25.
  EXPECT_EQ(row_text(d, 11).substr(24, kHomePage.size()), kHomePage);
  EXPECT_TRUE(row_text(d, 12).starts_with("Fernwold................https://"));
  EXPECT_TRUE(row_text(d, 13).starts_with("Saffron Mechanics.......https://"));
  EXPECT_TRUE(row_text(d, 15).starts_with("Down with the Man!!!!"));
  EXPECT_EQ(sys.console.print_position(), (Position{16, 1}));
}

// The now-playing block after the preparing notice: rows 5 to 7, and a
// name of exactly 80 characters wraps so the print position ends on row 9.
TEST(NowPlayingBlock, NameLengthDecidesWherePlayerOutputBegins) {
  struct Case { std::size_t length; Position after; };
  // A 12-character name stays on row 6, the gap takes row 7 and output begins on row 8. With 80 or
  // 81 characters the name's line end falls on row 7, which moves the gap to row 8 and the output
  // to row 9.
  for (const Case& c : {Case{12, {8, 1}}, Case{80, {9, 1}}, Case{81, {9, 1}}}) {
    FakeSystem sys;
    ColourCounter counter;
    counter.reset(sys.ops, at::kColourCounterReset);
    title_frame(sys.ops, counter);
    preparing_notice(sys.ops);
    now_playing_block(sys.ops, std::string(c.length, 'n'));
    EXPECT_EQ(sys.console.print_position(), c.after) << c.length;
    EXPECT_TRUE(row_text(sys.display, 4).starts_with("Preparing Next Song...."));
    EXPECT_TRUE(row_text(sys.display, 5).starts_with("Playing: "));
    EXPECT_EQ(sys.display.at(5, 1).attribute, 7);
    EXPECT_EQ(sys.display.at(6, 1), (Cell{'n', 14}));
    EXPECT_EQ(sys.console.attribute(), 7);
  }
}

TEST(PurgingNotice, WritesOverTheFirst23ColumnsOfWhatThePlayerLeft) {
  FakeSystem sys;
  // Stands in for the player's output: 40 marks on row 8, with the print position then put back at
  // column 1.
  sys.console.locate(8, 1);
  sys.console.print_text(std::string(40, '='));
  sys.console.locate(8, 1);
  purging_notice(sys.ops);
  // The notice has 23 characters and neither it nor its line end blanks the rest of the row, so 40
  // - 23 = 17 marks remain.
  EXPECT_EQ(row_text(sys.display, 8).substr(0, 40),
            "Purging Current Song..." + std::string(17, '='));
  EXPECT_EQ(sys.console.print_position(), (Position{9, 1}));
}

TEST(MissingIntroScreen, OneLineOnAClearedScreen) {
  FakeSystem sys;
  // Without the clear, the notice would follow these nine characters instead of starting at column
  // 1.
  sys.console.print_text("left over");
  missing_intro_screen(sys.ops);
  // At 76 characters the notice fits in 80 columns without wrapping, so the print position ends on
  // row 2.
  EXPECT_EQ(row_text(sys.display, 1).substr(0, 76),
            "Intro.dat is missing. You cant run Cuedeck without listening to the "
            "intro...");
  EXPECT_EQ(sys.console.print_position(), (Position{2, 1}));
}

}  // namespace
}  // namespace cuedeck::screens
