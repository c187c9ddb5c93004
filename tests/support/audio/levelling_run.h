// The levelling scenario that the test checks and the bench prints: songs
// mastered at -30, -20, -10 and -4 LUFS and one of sharp clicks, played by
// the real service and `mp3` at a private sound server, and where each lies
// in the recording.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "support/service_drive.h"
#include "sound_server.h"
#include "tone_recording.h"

namespace cuedeck::testing {

struct LevelSong {
  double mastered_lufs;
  int frequency;
};
// In the order they queue, after a 0.5 s intro at 300 Hz; the clicks play last.
inline constexpr LevelSong kLevelSongs[] = {{-30, 400}, {-20, 500}, {-10, 600}, {-4, 700}};

// The amplitude (of full scale) of a stereo tone of 400 to 700 Hz that
// reads `lufs`: K-weighting takes about 0.9 dB off there, against 1 kHz.
inline double tone_amplitude_for(double lufs) { return std::pow(10.0, (lufs + 0.9) / 20); }

struct LevellingRun {
  std::string problem;                // empty when it ran
  std::vector<std::int16_t> samples;  // interleaved stereo, 44.1 kHz
  ToneReport located;                 // the intro and the tones, wherever they lie
  ToneReport tones;                   // the same on the recording up to the clicks: faults and gaps
  long clicks_from = 0;               // first frame after the last tone
};

// `environment` is added to the service's (CUEDECK_LOUDNESS, say).
LevellingRun run_levelling(SoundServer& sound, ServiceDrive& drive, int journal_fd,
                           const std::vector<std::string>& environment = {});

}  // namespace cuedeck::testing
