// Silent and discarding sinks, and the steady clock they pace by.
#include "player/output/audio_sink.h"

#include <mpg123.h>

#include <time.h>

namespace cuedeck::player {

size_t PcmFormat::bytes_per_frame() const {
  const int sample = mpg123_encsize(encoding);
  return sample > 0 && channels > 0 ? static_cast<size_t>(sample) * static_cast<size_t>(channels) : 0;
}

Pacer::TimePoint SteadyPacer::now() { return std::chrono::steady_clock::now(); }

// A signal ends the sleep early (no restart), so a stop is seen at once
// however far the silence runs ahead. steady_clock is CLOCK_MONOTONIC.
void SteadyPacer::sleep_until(TimePoint when) {
  const auto since_epoch = when.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  if (seconds.count() < 0) return;
  timespec due{};
  due.tv_sec = static_cast<time_t>(seconds.count());
  due.tv_nsec = static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count());
  ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr);
}

bool PacedSilenceSink::start(const PcmFormat& format, std::string* error) {
  if (format.rate <= 0 || format.bytes_per_frame() == 0) {
    *error = "unusable audio format";
    return false;
  }
  format_ = format;
  origin_ = pacer_.now();
  frames_ = 0;
  return true;
}

// Sleeping after every frame (38 a second) cost more CPU than decoding
// them, and each wake-up finds the caches cold: the sink runs ahead by up
// to kRunAhead and then sleeps until all it was given is due; drain waits
// out the rest, so a song still lasts its length. A stop's signal ends the
// sleep.
constexpr auto kRunAhead = std::chrono::milliseconds(900);

bool PacedSilenceSink::play(const unsigned char*, size_t bytes, std::string*) {
  frames_ += static_cast<long long>(bytes / format_.bytes_per_frame());
  const Pacer::TimePoint due = due_time();
  if (due - pacer_.now() > kRunAhead) pacer_.sleep_until(due);
  return true;
}

void PacedSilenceSink::drain() { pacer_.sleep_until(due_time()); }

// Computed from the origin each time, so rounding never accumulates.
Pacer::TimePoint PacedSilenceSink::due_time() const {
  return origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                       std::chrono::duration<double>(static_cast<double>(frames_) /
                                                     static_cast<double>(format_.rate)));
}

}  // namespace cuedeck::player
