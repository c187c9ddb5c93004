// MPEG-1 Layer III audio made in memory, of any
// length and without an encoder. Each frame is 128 kbit/s, 44.1 kHz
// stereo, with side information that asks for no audio data, so it
// decodes as silence; the rest of the frame is ancillary data, filled from
// `seed` so that songs of the same length still differ byte for byte.
#pragma once

#include <cstdint>
#include <string>

namespace cuedeck::testing {

inline constexpr std::size_t kFrameBytes = 417;  // 144 * 128000 / 44100, no padding

inline std::string silent_mpeg_audio(std::size_t frames, std::uint32_t seed = 1) {
  std::string audio;
  audio.reserve(frames * kFrameBytes);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t f = 0; f < frames; ++f) {
    audio.append("\xff\xfb\x90\x00", 4);          // sync, MPEG-1, Layer III, no CRC; 128k, 44.1k; stereo
    audio.append(32, '\0');                       // side information: no main data
    for (std::size_t i = 4 + 32; i < kFrameBytes; ++i) {
      state = state * 1664525u + 1013904223u;
      audio += static_cast<char>(state >> 24);
    }
  }
  return audio;
}

// About `bytes` long, in whole frames.
inline std::string silent_mpeg_audio_of_size(std::size_t bytes, std::uint32_t seed = 1) {
  return silent_mpeg_audio((bytes + kFrameBytes - 1) / kFrameBytes, seed);
}

}  // namespace cuedeck::testing
