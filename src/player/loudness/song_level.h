// The gain one song is played with: from the loudness record kept with its
// file when that is to be believed, else measured now, before the song
// starts, and recorded for the next time.
#pragma once

#include <functional>
#include <chrono>
#include <filesystem>
#include <optional>

#include "player/loudness/gain.h"

namespace cuedeck::player {

struct SongLevel {
  double factor = 1;                     // on the samples
  std::optional<LoudnessMeasure> measure;  // none: the song could not be measured
  bool measured_now = false;             // no record was there to be believed
};

// `fd` is the open song at `path`; its offset is left alone. A stop
// (`stop_requested`) ends a measurement at once, the song unlevelled.
SongLevel level_of_song(int fd, const std::filesystem::path& path, double target_lufs,
                        const std::function<bool()>& stop_requested);

// The longest a song waits for its own measurement: past it (a song of
// an hour or more on this project's machine) it plays with what was
// measured by then, and is only ever lowered.
inline constexpr std::chrono::seconds kMeasureBudget{2};

// The record on the song when it is to be believed and serves `target_lufs`:
// a peak recorded only as a bound must not be what holds the gain back.
std::optional<LoudnessMeasure> record_for_target(int fd, const std::filesystem::path& path, double target_lufs);

// Measures the song for `target_lufs` and records the result on it when it
// is whole; nullopt when it cannot be measured or `cancel` said so.
std::optional<LoudnessMeasure> measure_and_record(
    int fd, int threads, double target_lufs, const std::function<bool()>& cancel,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace cuedeck::player
