// The local wall clock as the system clock of the clock texts, and the
// steady clock for waiting.
#include <ctime>

#include "host/clock.h"

namespace cuedeck {

ClockReading WallClock::now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  // A leap second reads as :59 so the text stays a valid time.
  r.second = local.tm_sec > 59 ? 59 : local.tm_sec;
  r.hundredths = static_cast<int>(now.tv_nsec / 10'000'000);
  return r;
}

std::chrono::milliseconds SteadyClock::elapsed() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace cuedeck
