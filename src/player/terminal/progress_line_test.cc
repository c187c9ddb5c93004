// Progress line text: fixed width, clock forms, clamping and unknown totals.
#include "player/terminal/progress_line.h"

#include <gtest/gtest.h>

namespace cuedeck::player {
namespace {

TEST(FormatClock, Forms) {
  struct Case { double seconds; const char* text; };
  const Case cases[] = {
      {0, "00:00"}, {59.99, "00:59"}, {61, "01:01"}, {3599, "59:59"},
      {3600, "1:00:00"}, {36061, "10:01:01"}, {-1, "--:--"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_clock(c.seconds), c.text) << c.seconds;
}

TEST(FormatProgressLine, BarFollowsElapsedShare) {
  struct Case { double elapsed, total; const char* line; };
  const Case cases[] = {
      {0, 60, "[----------] 00:00 / 01:00"},
      {30, 60, "[#####-----] 00:30 / 01:00"},
      {59.9, 60, "[#########-] 00:59 / 01:00"},
      {60, 60, "[##########] 01:00 / 01:00"},
      {75, 60, "[##########] 01:00 / 01:00"},  // decoded past the announced length
      {-3, 60, "[----------] 00:00 / 01:00"},
      {83, -1, "[----------] 01:23 / --:--"},  // length unknown
      {5, 3700, "[--------]   00:05 / 1:01:40"},  // elapsed padded to the total's width
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_progress_line(c.elapsed, c.total, 26 + (c.total > 3600 ? 2 : 0)), c.line)
        << c.elapsed << "/" << c.total;
  }
}

TEST(FormatProgressLine, KeepsItsWidthEverywhere) {
  const double totals[] = {1, 59, 60, 599, 600, 3599, 3600, 5000, 40000, -1};
  for (double total : totals) {
    for (double elapsed : {0.0, total / 3, total - 0.5, total, total + 4000}) {
      EXPECT_EQ(format_progress_line(elapsed, total, 72).size(), 72u) << elapsed << "/" << total;
    }
  }
}

}  // namespace
}  // namespace cuedeck::player
