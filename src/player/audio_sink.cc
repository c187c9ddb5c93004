// Silent and discarding sinks, and the steady clock they pace by.
#include "player/audio_sink.h"

#include <mpg123.h>

#include <thread>

namespace cuedeck::player {

// Sizes PCM frames and plays silence in real time. Starting the sink checks the format, marks an
// origin on the pacer's clock and zeroes the frame count; each play call then adds its frames and
// sleeps until that total falls due. A successful start must come first, since play divides by the
// stored frame size and rate.
size_t PcmFormat::bytes_per_frame() const {
  const int sample = mpg123_encsize(encoding);
  return sample > 0 && channels > 0 ? static_cast<size_t>(sample) * static_cast<size_t>(channels) : 0;
}

Pacer::TimePoint SteadyPacer::now() { return std::chrono::steady_clock::now(); }

void SteadyPacer::sleep_until(TimePoint when) { std::this_thread::sleep_until(when); }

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

bool PacedSilenceSink::play(const unsigned char*, size_t bytes, std::string*) {
  frames_ += static_cast<long long>(bytes / format_.bytes_per_frame());
  // Computed from the origin each time, so rounding never accumulates.
  const auto due = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(static_cast<double>(frames_) / static_cast<double>(format_.rate)));
  // At 44100 Hz with 4-byte frames, 176400 bytes in all fall due one second after the origin; a
  // due time already past does not sleep.
  pacer_.sleep_until(due);
  return true;
}

}  // namespace cuedeck::player
