// Clock texts: "MM-DD-YYYY" and "HH:MM:SS" (rounded to the nearest second,
// never carrying into the date).
#pragma once

#include <string>

#include "ports/clock.h"

namespace cuedeck {

// Each reads the clock afresh.
std::string date_text(Clock& clock);
std::string time_text(Clock& clock);

}  // namespace cuedeck
