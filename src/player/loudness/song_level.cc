// level_of_song(): the record first, the meter on all cores otherwise.
#include "player/loudness/song_level.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>

#include "player/loudness/meter.h"
#include "player/loudness/record.h"

namespace cuedeck::player {
namespace {

// The song waits for its own measurement: as many pieces at once as the
// machine has cores, up to 8, past which the scan for the pieces' starts
// and their uneven ends take more than another thread gives.
int threads_to_measure_now() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 8u));
}

}  // namespace

std::optional<LoudnessMeasure> record_for_target(int fd, const std::filesystem::path& path, double target_lufs) {
  auto measure = read_loudness_record(fd, path);
  if (measure && !measure->peak_exact && peak_holds_gain_back(target_lufs, *measure)) return std::nullopt;
  return measure;
}

std::optional<LoudnessMeasure> measure_and_record(int fd, int threads, double target_lufs,
                                                  const std::function<bool()>& cancel,
                                                  std::optional<std::chrono::steady_clock::time_point> deadline) {
  struct stat before;
  if (::fstat(fd, &before) != 0) return std::nullopt;
  const SongStamp measured = stamp_of(fd, before);
  std::string error;
  const auto measure = measure_loudness({fd, threads, cancel, deadline, target_lufs}, &error);
  // Kept only if the file is still what was measured (checked again there).
  if (measure && measure->whole) write_loudness_record(fd, measured, *measure);
  return measure;
}

SongLevel level_of_song(int fd, const std::filesystem::path& path, double target_lufs,
                        const std::function<bool()>& stop_requested) {
  SongLevel level;
  level.measure = record_for_target(fd, path, target_lufs);
  if (!level.measure) {
    level.measured_now = true;
    level.measure = measure_and_record(fd, threads_to_measure_now(), target_lufs, stop_requested,
                                       std::chrono::steady_clock::now() + kMeasureBudget);
  }
  if (level.measure) level.factor = levelling_factor(target_lufs, *level.measure);
  return level;
}

}  // namespace cuedeck::player
