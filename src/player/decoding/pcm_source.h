// Decoded audio as the playback loop pulls it, one block at a time.
#pragma once

#include <cstddef>
#include <string>

#include "player/output/audio_sink.h"

namespace cuedeck::player {

class PcmSource {
 public:
  enum class Step { audio, new_format, end, error };
  virtual ~PcmSource() = default;
  // On audio, *data/*bytes hold whole PCM frames, valid until the next call.
  virtual Step next(const unsigned char** data, size_t* bytes) = 0;
  virtual PcmFormat format() const = 0;
  // After Step::error.
  virtual std::string error_text() const = 0;
};

}  // namespace cuedeck::player
