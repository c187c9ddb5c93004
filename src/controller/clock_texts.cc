// The date text and the time text, built afresh from each clock reading.
#include "controller/clock_texts.h"

#include <cstdio>

namespace cuedeck {

std::string date_text(Clock& clock) {
  const ClockReading r = clock.now();
  // Over 1980-2099 the four digits are the year itself; a host clock outside
  // that range still shows its real year rather than a wrong century.
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", r.month, r.day,
                r.year % 10000);
  return text;
}

std::string time_text(Clock& clock) {
  ClockReading r = clock.now();
  if (r.hundredths >= 50) {
    // Round to the nearest second; the carry stops at midnight and never
    // reaches the date.
    if (++r.second == 60) {
      r.second = 0;
      if (++r.minute == 60) {
        r.minute = 0;
        if (++r.hour == 24) r.hour = 0;
      }
    }
  }
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", r.hour, r.minute,
                r.second);
  return text;
}

}  // namespace cuedeck
