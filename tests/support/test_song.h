// Tests only: the content of a song that the intake takes in (a few silent
// MPEG audio frames, as a copy into the queue demands) ending in one line
// of text that tells the songs apart; the stand-in players report that
// last line as what they played.
#pragma once

#include <string>
#include <string_view>

#include "support/silent_mpeg_audio.h"

namespace cuedeck::testing {

// `frames` makes a larger song, for a test that writes one piece by piece.
inline std::string test_song(std::string_view name, int frames = 5) {
  std::string song;
  song.reserve(static_cast<std::size_t>(frames) * kFrameBytes + 1 + name.size());
  for (int frame = 0; frame < frames; ++frame) {
    song.append("\xff\xfb\x90\x00", 4);  // the header: stereo, no CRC
    song.append(32, '\0');               // side information that asks for no audio data
    song.append(kFrameBytes - 36, 'U');  // ancillary data
  }
  song.push_back('\n');
  song.append(name);
  return song;
}

}  // namespace cuedeck::testing
