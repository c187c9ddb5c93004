// How much audio an output still holds, worked out from nothing but the
// times its blocking writes take: libout123 cannot say how far the device
// has played. A write that had to wait returned as soon as its samples fit,
// so the output was full then; between such writes it plays at its rate.
#pragma once

#include <chrono>

namespace cuedeck::player {

class PlayoutEstimate {
 public:
  using Clock = std::chrono::steady_clock;
  // A write that took longer than this waited for room in the output.
  static constexpr std::chrono::microseconds kWaited{2500};

  explicit PlayoutEstimate(long rate = 44100) : rate_(rate) {}

  // A new stream format, or an output emptied at once (drop or drain).
  void reset(long rate);
  void emptied();
  // A write of `frames` that began and returned at these times.
  void wrote(long long frames, Clock::time_point began, Clock::time_point returned);
  // The frames still to be heard at `now`.
  long long queued(Clock::time_point now) const;
  std::chrono::microseconds queued_time(Clock::time_point now) const;
  // The output's capacity as seen at the first write that waited; 0 until then.
  long long capacity() const { return capacity_; }

 private:
  long long played_since(Clock::time_point now) const;

  long rate_;
  long long queued_ = 0;      // frames queued at `at_`
  Clock::time_point at_{};
  long long capacity_ = 0;
};

}  // namespace cuedeck::player
