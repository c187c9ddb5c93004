// The screen elements: texts, rows and colours. The print position is at
// column 1 whenever an element starts, so every printed line starts there.
#include "controller/screens.h"

#include <array>
#include <string>

#include "controller/colour_counter.h"
#include "lifecycle/single_precision.h"

namespace cuedeck::screens {
namespace {

constexpr int kBlock = 219;
constexpr int kLightGrey = 7;
constexpr int kYellow = 14;

void printed_line(Operations& ops, std::string_view text) {
  ops.print_text(text);
  ops.end_line();
}

void empty_line(Operations& ops) {
  ops.print_text("");
  ops.end_line();
}

// A bar of 80 blocks, one print per block, with the statement check at the
// loop's set-up and at every loop test, the failing last one included.
void bar(Operations& ops) {
  ops.statement_check();
  for (int i = 1;; ++i) {
    ops.statement_check();
    if (i > 80) break;
    ops.print_text(ops.character_from_code(kBlock));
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

void ColourCounter::reset(Operations& ops) {
  value_ = 1.0f;
  ops.statement_check();
}

int ColourCounter::whole() const {
  return single_precision::to_integer(value_);
}

void ColourCounter::advance(Operations& ops) {
  value_ = single_precision::add(value_, 1.0f);
  ops.statement_check();
  const bool wrapped = single_precision::equal(value_, 11.0f);
  ops.statement_check();
  if (wrapped) {
    value_ = 1.0f;
    ops.statement_check();
  }
}

void title_frame(Operations& ops, ColourCounter& counter) {
  ops.clear_screen();
  ops.set_colour(counter.whole());
  ops.statement_check();
  counter.advance(ops);
  bar(ops);
  ops.locate(25, 1);
  bar(ops);
  // Locating drops the scroll pending after the bottom bar: nothing scrolls.
  ops.locate(2, 1);
  printed_line(ops, "                                Cuedeck v1.1.1  ");
  printed_line(ops, std::string(27, ' ') + "by " + std::string(kAuthor));
  ops.set_colour(kLightGrey);
}

void intro_notice(Operations& ops) {
  printed_line(ops, "And now, a word from Cuedeck's holy creator.....");
  empty_line(ops);
}

void preparing_notice(Operations& ops) {
  printed_line(ops, "Preparing Next Song....");
}

void now_playing_block(Operations& ops, std::string_view song_name) {
  printed_line(ops, "Playing:");
  ops.set_colour(kYellow);
  printed_line(ops, song_name);
  ops.set_colour(kLightGrey);
  empty_line(ops);
}

void purging_notice(Operations& ops) {
  printed_line(ops, "Purging Current Song...");
}

void idle_screen(Operations& ops) {
  ops.clear_screen();
  ops.set_colour(kYellow);
  for (std::string_view row : kFeedMe) printed_line(ops, blocks(row));
  ops.set_colour(kLightGrey);
  empty_line(ops);
  printed_line(ops, "Checking for new files.....");
  printed_line(ops, "Press Q to terminate");
}

void credits_screen(Operations& ops) {
  ops.clear_screen();
  printed_line(ops, "Cuedeck 1.2 was brought to you by:");
  empty_line(ops);
  ops.set_colour(kYellow);
  printed_line(ops, kGroupName[0]);
  ops.set_colour(kLightGrey);
  for (std::size_t row = 1; row < kGroupName.size(); ++row) {
    printed_line(ops, kGroupName[row]);
  }
  empty_line(ops);
  empty_line(ops);
  printed_line(ops, "Cuedeck HQ.............." + std::string(kHomePage));
  printed_line(ops, "Fernwold................" + std::string(kSecondSite));
  printed_line(ops, "Saffron Mechanics......." + std::string(kThirdSite));
  empty_line(ops);
  printed_line(ops, "Down with the Man!!!!");
}

void missing_intro_screen(Operations& ops) {
  ops.clear_screen();
  printed_line(ops,
               "Intro.dat is missing. You cant run Cuedeck without listening "
               "to the intro...");
}

}  // namespace cuedeck::screens
