// Songs for the end-to-end tests, generated on first use into a temporary
// folder with tests/fixtures/make-tone-mp3.sh, and the WAV reader that checks
// what the player decoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace cuedeck::testing {

constexpr long kToneRate = 44100;

class SongFixtures {
 public:
  SongFixtures() = default;
  SongFixtures(const SongFixtures&) = delete;
  SongFixtures& operator=(const SongFixtures&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  // A 44.1 kHz stereo tone MP3 of `seconds`; title and artist tag it.
  std::filesystem::path tone(const std::string& name, double seconds, int freq_hz = 440,
                             const std::string& title = "", const std::string& artist = "");
  std::filesystem::path write(const std::string& name, const std::string& bytes);

 private:
  testing::TempFolder folder_{"mp3-songs"};
  std::filesystem::path dir_ = folder_.path();
};

std::string read_bytes(const std::filesystem::path& path);

struct WavData {
  int channels = 0;
  long rate = 0;
  std::vector<int16_t> samples;  // interleaved

  long frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
};

// A 16-bit PCM RIFF WAVE file; throws on anything else.
WavData read_wav(const std::filesystem::path& path);

}  // namespace cuedeck::testing
