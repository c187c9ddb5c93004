// The queue model of PlayoutEstimate.
#include "player/relay/playout_estimate.h"

#include <algorithm>

namespace cuedeck::player {

void PlayoutEstimate::reset(long rate) {
  rate_ = rate;
  capacity_ = 0;
  emptied();
}

void PlayoutEstimate::emptied() {
  queued_ = 0;
  at_ = Clock::time_point{};
}

long long PlayoutEstimate::played_since(Clock::time_point now) const {
  if (queued_ == 0 || now <= at_) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - at_);
  return elapsed.count() * rate_ / 1'000'000;
}

long long PlayoutEstimate::queued(Clock::time_point now) const {
  return std::max(0LL, queued_ - played_since(now));
}

std::chrono::microseconds PlayoutEstimate::queued_time(Clock::time_point now) const {
  return std::chrono::microseconds(rate_ > 0 ? queued(now) * 1'000'000 / rate_ : 0);
}

void PlayoutEstimate::wrote(long long frames, Clock::time_point began, Clock::time_point returned) {
  const bool waited = returned - began > kWaited;
  if (waited && capacity_ == 0) {
    // Nothing played before the output first filled (it starts only once
    // its start-up share is in), so all that it took is what it holds.
    capacity_ = queued(returned) + frames;
  }
  if (waited) {
    queued_ = std::max(capacity_, frames);
  } else {
    queued_ = queued(returned) + frames;
  }
  at_ = returned;
}

}  // namespace cuedeck::player
