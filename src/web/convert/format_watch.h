// One upload's format as its bytes arrive: the first kSniffBytes are kept
// and sniffed until they tell, so what is no song is refused from its
// first bytes, and the format is known when the song is complete.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/convert/audio_format.h"

namespace cuedeck::web {

// Why a file that is no song in a taken format is refused.
std::string not_a_song_reason();

class FormatWatch {
 public:
  // False once the bytes so far show the file is no song.
  bool add(std::string_view bytes);
  // The whole file is there, open as `fd`: its format, or nullopt when it
  // is no song (past a large ID3v2 tag, the bytes there decide).
  std::optional<AudioFormat> format_of(int fd);

 private:
  std::string head_;
  SniffVerdict verdict_;
};

}  // namespace cuedeck::web
