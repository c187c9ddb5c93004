// The screen elements: texts, rows and colours. The print position is at
// column 1 whenever an element starts, so every printed line starts there.
#include "controller/screens.h"

#include <array>
#include <string>

#include "controller/code_positions.h"
#include "controller/colour_counter.h"

namespace cuedeck::screens {
namespace {

constexpr int kBlock = 219;
constexpr int kLightGrey = 7;
constexpr int kYellow = 14;

// The text and the line end.
void printed_line(Operations& ops, Positions<2> where, std::string_view text) {
  ops.print_text(where, text);
  ops.end_line(where.plus<1>());
}

void empty_line(Operations& ops, Positions<2> where) {
  ops.print_text(where, "");
  ops.end_line(where.plus<1>());
}

// A bar of 80 blocks, one print per block, with the statement check at the
// loop's set-up and at every loop test, the failing last one included.
// The calls: the set-up check, the loop test, the block, its print.
void bar(Operations& ops, Positions<4> where) {
  ops.statement_check(where);
  for (int i = 1;; ++i) {
    ops.statement_check(where.plus<1>());
    if (i > 80) break;
    ops.print_text(where.plus<3>(), ops.character_from_code(where.plus<2>(), kBlock));
  }
}

// '#' marks a block in the banner rows.
std::string blocks(std::string_view pattern) {
  std::string row;
  for (char c : pattern) row += c == '#' ? static_cast<char>(kBlock) : ' ';
  return row;
}

constexpr std::array<std::string_view, 5> kFeedMe = {
    "#####     #####     #####     ######       #######     ######     ##",
    "#         #         #         #     #      #  #  #     #          ##",
    "#####     #####     #####     #    #       #  #  #     ######     ##",
    "#         #         #         #   ##       #  #  #     #            ",
    "#         #####     #####     #####        #  #  #     ######     ##",
};

// "Brisk At Harbor" written downwards in columns 12, 18 and 24.
constexpr std::array<std::string_view, 6> kGroupName = {
    "           B     A     H", "           r     t     a",
    "           i           r", "           s           b",
    "           k           o", "                       r",
};

}  // namespace

void title_frame(Operations& ops, ColourCounter& counter) {
  ops.clear_screen(at::kTitleClear);
  ops.set_colour(at::kTitleColour, counter.whole());
  ops.statement_check(at::kTitleColourCheck);
  counter.advance(ops, at::kColourCounterAdvance);
  bar(ops, at::kTitleTopBar);
  ops.locate(at::kTitleToBottomRow, 25, 1);
  bar(ops, at::kTitleBottomBar);
  // Locating drops the scroll pending after the bottom bar: nothing scrolls.
  ops.locate(at::kTitleToSecondRow, 2, 1);
  printed_line(ops, at::kTitleName, "                                Cuedeck v1.1.1  ");
  printed_line(ops, at::kTitleAuthor, std::string(27, ' ') + "by " + std::string(kAuthor));
  ops.set_colour(at::kTitleColourBack, kLightGrey);
}

void intro_notice(Operations& ops) {
  printed_line(ops, at::kIntroNotice, "And now, a word from Cuedeck's holy creator.....");
  empty_line(ops, at::kIntroNoticeGap);
}

void preparing_notice(Operations& ops) {
  printed_line(ops, at::kPreparingNotice, "Preparing Next Song....");
}

void now_playing_block(Operations& ops, std::string_view song_name) {
  printed_line(ops, at::kPlayingHeading, "Playing:");
  ops.set_colour(at::kSongNameColour, kYellow);
  printed_line(ops, at::kSongName, song_name);
  ops.set_colour(at::kSongNameColourBack, kLightGrey);
  empty_line(ops, at::kSongNameGap);
}

void purging_notice(Operations& ops) {
  printed_line(ops, at::kPurgingNotice, "Purging Current Song...");
}

void idle_screen(Operations& ops) {
  ops.clear_screen(at::kIdleClear);
  ops.set_colour(at::kBannerColour, kYellow);
  for (std::string_view row : kFeedMe) printed_line(ops, at::kBannerRow, blocks(row));
  ops.set_colour(at::kBannerColourBack, kLightGrey);
  empty_line(ops, at::kBannerGap);
  printed_line(ops, at::kCheckingNotice, "Checking for new files.....");
  printed_line(ops, at::kPressQNotice, "Press Q to terminate");
}

void credits_screen(Operations& ops) {
  ops.clear_screen(at::kCreditsClear);
  printed_line(ops, at::kCreditsHeading, "Cuedeck 1.2 was brought to you by:");
  empty_line(ops, at::kCreditsHeadingGap);
  ops.set_colour(at::kGroupColour, kYellow);
  printed_line(ops, at::kGroupFirstRow, kGroupName[0]);
  ops.set_colour(at::kGroupColourBack, kLightGrey);
  for (std::size_t row = 1; row < kGroupName.size(); ++row) {
    printed_line(ops, at::kGroupRow, kGroupName[row]);
  }
  empty_line(ops, at::kGroupGap);
  empty_line(ops, at::kSitesGap);
  printed_line(ops, at::kHomePageLine, "Cuedeck HQ.............." + std::string(kHomePage));
  printed_line(ops, at::kSecondSiteLine, "Fernwold................" + std::string(kSecondSite));
  printed_line(ops, at::kThirdSiteLine, "Saffron Mechanics......." + std::string(kThirdSite));
  empty_line(ops, at::kSloganGap);
  printed_line(ops, at::kSloganLine, "Down with the Man!!!!");
}

void missing_intro_screen(Operations& ops) {
  ops.clear_screen(at::kMissingIntroClear);
  printed_line(ops, at::kMissingIntroNotice,
               "Intro.dat is missing. You cant run Cuedeck without listening "
               "to the intro...");
}

}  // namespace cuedeck::screens
