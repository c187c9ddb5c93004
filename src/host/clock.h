// The host's clocks: the local wall clock and the steady clock.
#pragma once

#include "ports/clock.h"

namespace cuedeck {

class WallClock final : public Clock {
 public:
  ClockReading now() override;
};

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::milliseconds elapsed() override;
};

}  // namespace cuedeck
