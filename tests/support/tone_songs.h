// Tone songs for the sound tests, made by the fixture script.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cuedeck::testing {

// A tone of `seconds` at `frequency` Hz as an MP3 file; false on failure.
inline bool make_tone_song(const std::filesystem::path& out, const std::string& seconds, int frequency) {
  const std::string command = std::string("'") + CUEDECK_SOURCE_DIR + "/tests/fixtures/make-tone-mp3.sh' " +
                              seconds + " '" + out.string() + "' " + std::to_string(frequency) + " >/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace cuedeck::testing
