// The clocks the controller reads: the wall clock of the history texts, a
// reading that tests can fix, and time that only moves forward, for pacing.
#pragma once

#include <chrono>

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

// Time that only moves forward, from an arbitrary start: for waiting,
// never for the texts.
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::milliseconds elapsed() = 0;
};

}  // namespace cuedeck
