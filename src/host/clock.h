// Clock texts: "MM-DD-YYYY" and "HH:MM:SS" (rounded to the nearest second,
// never carrying into the date) from a clock that tests can replace.
#pragma once

#include <chrono>
#include <string>

namespace cuedeck {

struct ClockReading {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual ClockReading now() = 0;
};

// The local wall clock.
class WallClock final : public Clock {
 public:
  ClockReading now() override;
};

// Time that only moves forward, from an arbitrary start: for waiting,
// never for the texts.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::milliseconds elapsed() = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::milliseconds elapsed() override;
};

// Each reads the clock afresh.
std::string date_text(Clock& clock);
std::string time_text(Clock& clock);

}  // namespace cuedeck
