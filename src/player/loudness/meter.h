// Measures a song's integrated loudness and true peak (EBU R128, with
// libebur128) from its decoded samples, in floating point, before any
// conversion to the output's 16 bits could clip them. A damaged stretch is
// skipped as the player skips it; where decoding gives up, what decoded so
// far is measured.
#pragma once

#include <functional>
#include <chrono>
#include <optional>
#include <string>

#include "player/loudness/gain.h"

namespace cuedeck::player {

struct MeterRequest {
  int fd = -1;  // borrowed; read with pread(2), so its offset is left alone
  // Pieces of the song decoded and measured at once, each on a thread of its
  // own; 1 measures it in one pass on the calling thread.
  int threads = 1;
  // Asked between frames, from every thread: true gives up at once (the
  // song is over, a stop signal). Empty: never.
  std::function<bool()> cancel;
  // Past it, what was measured so far is the result (not whole): a song
  // that waits for its measurement must not wait for ever.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  // The target the song is measured for. Given, the true peak (4 times
  // oversampled, most of the measuring's cost) is measured only on the
  // frames whose sample peak could reach the ceiling at the gain the song
  // is heading for, and the result's peak may be a bound (peak_exact
  // false) where it holds the gain back nowhere at that target. Empty:
  // measured exactly throughout.
  std::optional<double> target_lufs;
};

// nullopt when cancelled, or with why in *error when the file holds no
// MPEG audio at all.
std::optional<LoudnessMeasure> measure_loudness(const MeterRequest& request, std::string* error);

}  // namespace cuedeck::player
