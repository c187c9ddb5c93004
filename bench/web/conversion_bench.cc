// The converter's cost for each format: a minute of a tone made by the
// fixture script, converted through the server's own path (the confined
// cuedeck-convert under its limits), three times; the time per minute of
// audio (wall and processor) and the converter's peak memory.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "web/convert/convert_child.h"

namespace fs = std::filesystem;
using namespace cuedeck;
using namespace cuedeck::web;

namespace {

// Times run_converter on one generated tone per format and prints a table row for each. main has
// the script write the tones into a scratch folder, then measure converts each tone kRuns times
// into the same out.mp3 and hands back the best figures, which main scales to a minute of audio. A
// failure to make the tones or to convert one ends the program with status 1.
constexpr int kSeconds = 60;
constexpr int kRuns = 3;

struct Figures {
  double wall = 0, processor = 0;
  std::uint64_t peak = 0;
};

Figures measure(const fs::path& program, const fs::path& song, AudioFormat format, const fs::path& out) {
  // The times start far above any real run so that the first min replaces them; the peak starts at
  // 0 for max. Each figure is kept separately, so the best wall time and the best processor time
  // may come from different runs.
  Figures best{1e9, 1e9, 0};
  for (int run = 0; run < kRuns; ++run) {
    // Both files are opened anew for every run, so reading starts at the beginning and O_TRUNC
    // empties the previous run's MP3.
    const UniqueFd in(::open(song.c_str(), O_RDONLY | O_CLOEXEC));
    const UniqueFd mp3(::open(out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    ConvertUsage usage;
    const auto start = std::chrono::steady_clock::now();
    if (run_converter(program, in.get(), format, mp3.get(), ConvertLimits{}, &usage) != ConvertResult::converted) {
      std::fprintf(stderr, "conversion_bench: %s was not converted\n", song.c_str());
      std::exit(1);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best.wall = std::min(best.wall, wall);
    best.processor = std::min(best.processor, usage.processor_seconds);
    best.peak = std::max(best.peak, usage.peak_memory_bytes);
  }
  return best;
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("cuedeck-conversion-bench-" + std::to_string(::getpid()));
  const std::string command = std::string(CUEDECK_SOURCE_DIR) + "/tests/fixtures/make-tone-formats.sh " +
                              std::to_string(kSeconds) + " '" + work.string() + "' 'Bench Tone' 'Bench'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "conversion_bench: cannot make the tones\n");
    return 1;
  }
  std::printf("conversion to MP3 (192 kbit/s), %d s of a 44.1 kHz stereo tone, best of %d:\n", kSeconds, kRuns);
  std::printf("  %-8s %10s %18s %22s %12s\n", "format", "size", "wall s/min audio", "processor s/min audio",
              "peak memory");
  const struct {
    const char* file;
    AudioFormat format;
  } formats[] = {{"tone.m4a", AudioFormat::m4a}, {"tone.aac", AudioFormat::aac},   {"tone.flac", AudioFormat::flac},
                 {"tone.ogg", AudioFormat::ogg_vorbis}, {"tone.opus", AudioFormat::opus}, {"tone.wav", AudioFormat::wav},
                 {"tone.aiff", AudioFormat::aiff}};
  for (const auto& f : formats) {
    const fs::path song = work / f.file;
    const Figures figures = measure(CUEDECK_CONVERTER, song, f.format, work / "out.mp3");
    // With kSeconds at 60 the scaling factor is 1; at 30, a run of 2 s would print as 4. The size
    // is in units of 1,000,000 bytes, the peak in units of 1,048,576.
    std::printf("  %-8s %8.1f MB %18.2f %22.2f %9.1f MB\n", std::string(format_name(f.format)).c_str(),
                static_cast<double>(fs::file_size(song)) / 1e6, figures.wall * 60 / kSeconds,
                figures.processor * 60 / kSeconds, static_cast<double>(figures.peak) / (1 << 20));
  }
  fs::remove_all(work);
  return 0;
}
