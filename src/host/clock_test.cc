/*
 * Reads the real host clocks, with no fake time: wall-clock fields must lie in calendar ranges,
 * and successive steady readings must not decrease.
 */
#include "host/clock.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

TEST(WallClock, ReadsAValidLocalTime) {
  WallClock clock;
  const ClockReading r = clock.now();
  // A year left as an offset from 1900, such as 125 for 2025, fails here.
  EXPECT_GE(r.year, 2000);
  EXPECT_TRUE(r.month >= 1 && r.month <= 12) << r.month;
  EXPECT_TRUE(r.day >= 1 && r.day <= 31) << r.day;
  EXPECT_TRUE(r.hour >= 0 && r.hour <= 23) << r.hour;
  EXPECT_TRUE(r.minute >= 0 && r.minute <= 59) << r.minute;
  // A leap second is read as :59.
  EXPECT_TRUE(r.second >= 0 && r.second <= 59) << r.second;
  EXPECT_TRUE(r.hundredths >= 0 && r.hundredths <= 99) << r.hundredths;
}

TEST(SteadyClock, NeverGoesBack) {
  SteadyClock clock;
  auto last = clock.elapsed();
  for (int i = 0; i < 1000; ++i) {
    const auto now = clock.elapsed();
    // Equality passes because elapsed() truncates to whole milliseconds, so neighbouring calls
    // often match.
    EXPECT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace cuedeck
