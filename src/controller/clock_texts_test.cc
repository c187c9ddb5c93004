/*
 * Checks the date and time texts against scripted clock readings, so that rounding and midnight
 * can be tested without waiting for them. Each test queues its readings in a ScriptedClock, passes
 * it to date_text or time_text and compares the whole string. A reading is used up when it is
 * taken, so the queue must hold one for each call, in the order of the calls. The last test relies
 * on this to show that the two texts come from separate readings.
 */
#include "controller/clock_texts.h"

#include <gtest/gtest.h>

#include <deque>

namespace cuedeck {
namespace {

// Hands out the readings it was given, one per request.
class ScriptedClock final : public Clock {
 public:
  explicit ScriptedClock(std::deque<ClockReading> readings)
      : readings_(std::move(readings)) {}
  ClockReading now() override {
    // The queue must not be empty here: front() on an empty deque is undefined behaviour, not a
    // test failure. A text function that began to read the clock twice would need two readings
    // queued for each call.
    ClockReading r = readings_.front();
    readings_.pop_front();
    return r;
  }

 private:
  std::deque<ClockReading> readings_;
};

// The date is fixed at the last day of a year, so a carry past midnight that reached the date
// would change day, month and year together.
ClockReading at(int hour, int minute, int second, int hundredths) {
  ClockReading r;
  r.year = 1999;
  r.month = 12;
  r.day = 31;
  r.hour = hour;
  r.minute = minute;
  r.second = second;
  r.hundredths = hundredths;
  return r;
}

TEST(TimeText, RoundsToTheNearestSecond) {
  struct Case {
    ClockReading reading;
    const char* expected;
  };
  // The pairs sit on both sides of the limit: 49 hundredths keep 14:05:09, 50 give 14:05:10. The
  // others follow the carry: 07:08:59.99 makes the second 60, which becomes 0 and lifts the minute
  // to 9, while 23:59:59.50 runs through all three fields and wraps to 00:00:00.
  const Case cases[] = {
      {at(14, 5, 9, 49), "14:05:09"}, {at(14, 5, 9, 50), "14:05:10"},
      {at(9, 59, 59, 75), "10:00:00"}, {at(23, 59, 59, 50), "00:00:00"},
      {at(23, 59, 59, 49), "23:59:59"}, {at(0, 0, 0, 0), "00:00:00"},
      {at(12, 0, 0, 40), "12:00:00"},  {at(12, 0, 0, 60), "12:00:01"},
      {at(7, 8, 59, 99), "07:09:00"},
  };
  for (const Case& c : cases) {
    // A new clock for each case, since the single reading is gone after one call.
    ScriptedClock clock({c.reading});
    EXPECT_EQ(time_text(clock), c.expected);
  }
}

TEST(DateText, IsMonthDayYearPadded) {
  struct Case {
    int year, month, day;
    const char* expected;
  };
  // 1980 and 2099 are the ends of the range date_text names, and 2100 lies just outside it: 2100 %
  // 10000 is still 2100, so the real year is shown.
  const Case cases[] = {
      {1999, 7, 5, "07-05-1999"},  {1999, 12, 31, "12-31-1999"},
      {2000, 1, 1, "01-01-2000"},  {1980, 1, 1, "01-01-1980"},
      {2099, 12, 31, "12-31-2099"}, {2100, 3, 4, "03-04-2100"},
  };
  for (const Case& c : cases) {
    ClockReading r;
    r.year = c.year;
    r.month = c.month;
    r.day = c.day;
    ScriptedClock clock({r});
    EXPECT_EQ(date_text(clock), c.expected);
  }
}

TEST(ClockTexts, EachRequestReadsTheClockAgain) {
  // The date taken just before midnight names the ending day; the time taken
  // after rounds into the new one without touching the date text.
  ClockReading before = at(23, 59, 59, 40);
  // Only the hundredths differ, 40 against 60, which is enough to tell the readings apart: the
  // first would give 23:59:59 as a time, the second rounds up to 00:00:00.
  ClockReading after = at(23, 59, 59, 60);
  ScriptedClock clock({before, after});
  // The date has to be asked for first, because it takes `before` off the queue and leaves `after`
  // for the time.
  EXPECT_EQ(date_text(clock), "12-31-1999");
  EXPECT_EQ(time_text(clock), "00:00:00");
}

}  // namespace
}  // namespace cuedeck
