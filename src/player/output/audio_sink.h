// Where decoded PCM goes: a libout123 device or file, silence paced by the
// clock, or nowhere. The playback loop sees only this interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cuedeck::player {

struct PcmFormat {
  long rate = 0;
  int channels = 0;
  int encoding = 0;  // libmpg123/libout123 encoding code

  size_t bytes_per_frame() const;
  bool operator==(const PcmFormat&) const = default;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Begins with this format; called again when the stream changes format.
  virtual bool start(const PcmFormat& format, std::string* error) = 0;
  // Takes all of the bytes (whole PCM frames); false when the output failed.
  virtual bool play(const unsigned char* data, size_t bytes, std::string* error) = 0;
  // Returns once the last sample handed over has been played.
  virtual void drain() = 0;
  // Throws away whatever is still queued, for a prompt stop.
  virtual void drop() = 0;
};

// The clock that silent playback keeps time by.
class Pacer {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~Pacer() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_until(TimePoint when) = 0;
};

class SteadyPacer final : public Pacer {
 public:
  TimePoint now() override;
  void sleep_until(TimePoint when) override;
};

// No sound, but paced: play returns at most a moment before its samples
// would have finished playing, and drain when they have, so a song lasts
// its length.
class PacedSilenceSink final : public AudioSink {
 public:
  explicit PacedSilenceSink(Pacer& pacer) : pacer_(pacer) {}
  bool start(const PcmFormat& format, std::string* error) override;
  bool play(const unsigned char* data, size_t bytes, std::string* error) override;
  void drain() override;
  void drop() override {}

 private:
  Pacer::TimePoint due_time() const;

  Pacer& pacer_;
  PcmFormat format_;
  Pacer::TimePoint origin_{};
  long long frames_ = 0;
};

// Accepts everything at once: decoding runs as fast as it can.
class DiscardSink final : public AudioSink {
 public:
  bool start(const PcmFormat&, std::string*) override { return true; }
  bool play(const unsigned char*, size_t, std::string*) override { return true; }
  void drain() override {}
  void drop() override {}
};

}  // namespace cuedeck::player
