// Benchmark: how long measuring a song's loudness takes, per minute of
// audio, on one thread (as the player measures the queue behind its song)
// and in pieces on several (as it measures a song that must wait for it),
// for songs of one, four and ten minutes; wall and CPU time, median of runs;
// with the true peak measured throughout, and only where it could hold the
// gain back at -16 LUFS, as the player measures.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "player/loudness/meter.h"
#include "support/loudness_songs.h"

namespace {

constexpr int kRuns = 5;

double cpu_seconds() {
  struct rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bench_song(const std::filesystem::path& song, double minutes, int threads, std::optional<double> target) {
  const cuedeck::UniqueFd fd(open(song.c_str(), O_RDONLY | O_CLOEXEC));
  std::vector<double> walls, cpus;
  for (int i = 0; i < kRuns; ++i) {
    const double cpu_before = cpu_seconds();
    const auto started = std::chrono::steady_clock::now();
    std::string error;
    if (!cuedeck::player::measure_loudness({fd.get(), threads, nullptr, std::nullopt, target}, &error)) {
      std::printf("  measuring failed: %s\n", error.c_str());
      return;
    }
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    cpus.push_back(cpu_seconds() - cpu_before);
  }
  std::printf("  %4.0f-minute song, %d thread(s), %s: %.3f s wall (%.1f ms per minute of audio), %.1f ms CPU per minute\n",
              minutes, threads, target ? "for -16 LUFS" : "true peak throughout", median(walls), median(walls) / minutes * 1e3, median(cpus) / minutes * 1e3);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/loudness-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  // As the player measures a song that waits for it.
  const int pieces = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::printf("loudness_bench: measuring integrated loudness and true peak (libebur128), 44.1 kHz stereo, 192 kbit/s\n");
  for (const double minutes : {1.0, 4.0, 10.0}) {
    const auto song = dir / "song.mp3";
    if (!cuedeck::testing::make_tone(song, cuedeck::testing::tones(minutes * 60, 0.3, 2, 440))) {
      std::printf("  could not make the song (is lame installed?)\n");
      return 1;
    }
    for (const std::optional<double> target : {std::optional<double>(), std::optional<double>(-16)}) {
      bench_song(song, minutes, 1, target);
      bench_song(song, minutes, pieces, target);
    }
  }
  std::printf("  a song without a kept measurement waits for the %d-thread figure before it starts\n", pieces);
  std::filesystem::remove_all(dir);
  return 0;
}
