// Progress output on a terminal and elsewhere: how often, and how lines end.
#include "player/terminal/progress_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "player/terminal/progress_line.h"

namespace cuedeck::player {
namespace {

using std::chrono::milliseconds;

Pacer::TimePoint at(int ms) { return Pacer::TimePoint{} + milliseconds(ms); }

TEST(ProgressDisplay, TerminalGetsRateLimitedUpdatesInPlace) {
  std::ostringstream out;
  ProgressDisplay display(out, /*terminal=*/true);
  for (int ms = 0; ms <= 1000; ms += 10) display.update(ms / 1000.0, 10, at(ms));
  display.finish(10, 10);

  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 6);  // 0, 250, 500, 750, 1000 ms and the end
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.substr(text.rfind('\r') + 1), format_progress_line(10, 10, ProgressDisplay::kWidth) + "\n");
}

TEST(ProgressDisplay, PipeGetsOnlyTheFinalLine) {
  std::ostringstream out;
  ProgressDisplay display(out, /*terminal=*/false);
  for (int ms = 0; ms <= 5000; ms += 10) display.update(ms / 1000.0, 10, at(ms));
  display.break_line();
  display.finish(5, 10);
  EXPECT_EQ(out.str(), format_progress_line(5, 10, ProgressDisplay::kWidth) + "\n");
}

TEST(ProgressDisplay, BreakLineEndsAnOpenLineOnce) {
  std::ostringstream out;
  ProgressDisplay display(out, /*terminal=*/true);
  display.break_line();  // nothing open yet
  display.update(1, 10, at(0));
  display.break_line();
  display.break_line();
  display.finish(2, 10);
  EXPECT_EQ(out.str(), "\r" + format_progress_line(1, 10, ProgressDisplay::kWidth) + "\n" +
                           format_progress_line(2, 10, ProgressDisplay::kWidth) + "\n");
}

}  // namespace
}  // namespace cuedeck::player
