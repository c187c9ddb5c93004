// Benchmark: the levels of the levelling test's songs as heard at a private
// PulseAudio null sink, levelled to the default -16 LUFS, against the same
// songs' files, all read by ffmpeg's ebur128 meter; with the silences
// between the songs as heard.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/audio/levelling_meter.h"
#include "support/audio/levelling_run.h"
#include "support/loudness_songs.h"
#include "support/tone_songs.h"

namespace {

using namespace cuedeck::testing;

constexpr long kRate = 44100;
constexpr double kTargetLufs = -16;

// The order of levels is a contract: main pairs them by index with mastered_levels and with its
// table of names, and takes the last entry to be the clicks.
struct Heard {
  std::vector<MeteredLevel> levels;  // intro, tones, clicks
  std::vector<long> gaps;
};

// Plays the songs through a sound server and drive that live only for this call, then copies the
// figures out to heard. Each failure prints its reason and gives false through the comma operator,
// and may leave heard partly filled, so a caller uses it only after true.
bool heard_with(const std::vector<std::string>& environment, Heard* heard) {
  SoundServer sound;
  if (!sound.problem().empty()) return std::printf("  no sound server: %s\n", sound.problem().c_str()), false;
  ServiceDrive drive;
  const cuedeck::UniqueFd journal_fd = drive.open_journal();
  const LevellingRun run = run_levelling(sound, drive, journal_fd.get(), environment);
  if (!run.problem.empty()) return std::printf("  %s\n", run.problem.c_str()), false;
  for (const HeardTone& tone : run.located.heard) {
    // A tone's last sample is inclusive while the stretch's end is not, hence the + 1: a tone from
    // 100 to 199 is metered as 100 up to 200.
    const auto level = meter_stretch(run.samples, tone.first, tone.last + 1, drive.root());
    if (!level) return std::printf("  no reading from ffmpeg\n"), false;
    heard->levels.push_back(*level);
  }
  // The clicks are not among the located tones, so their stretch is cut by length: 3 * 44100 =
  // 132300 samples from where the run says they begin.
  const auto clicks = meter_stretch(run.samples, run.clicks_from, run.clicks_from + 3 * kRate, drive.root());
  if (!clicks) return std::printf("  no reading from ffmpeg\n"), false;
  heard->levels.push_back(*clicks);
  heard->gaps = run.tones.gaps;
  return true;
}

}  // namespace

// The songs' own levels, from files made as the scenario makes them.
std::vector<MeteredLevel> mastered_levels(const ServiceDrive& drive) {
  std::vector<MeteredLevel> levels;
  const auto add = [&](const std::filesystem::path& file) {
    if (const auto level = meter_file(file)) levels.push_back(*level);
  };
  const auto intro = drive.root() / "intro.mp3";
  if (make_tone_song(intro, "0.5", 300)) add(intro);
  // Each song overwrites the same file, so it has to be metered before the next one is made.
  for (const LevelSong& song : kLevelSongs) {
    const auto file = drive.root() / "song.mp3";
    const double amplitude = tone_amplitude_for(song.mastered_lufs);
    if (cuedeck::testing::make_tone(file, cuedeck::testing::tones(3, amplitude, 2, song.frequency))) {
      add(file);
    }
  }
  const auto clicks = drive.root() / "clicks.mp3";
  if (cuedeck::testing::make_clicks(clicks, 3)) add(clicks);
  return levels;
}

int main(int argc, char** argv) {
  cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR);
  std::printf("Levels of the levelling test's songs, metered by ffmpeg's ebur128 (integrated LUFS / true peak dBTP / sample peak dBFS)\n");
  Heard levelled;
  if (!heard_with({"CUEDECK_LOUDNESS=-16"}, &levelled)) return 1;
  const ServiceDrive scratch;
  const std::vector<MeteredLevel> mastered = mastered_levels(scratch);
  const std::vector<std::string> names = {"intro (tone)", "tone mastered at -30", "tone mastered at -20",
                                          "tone mastered at -10", "tone mastered at -4", "sharp clicks"};
  std::printf("  %-22s %-28s %s\n", "song", "the file", "heard, levelled to -16 LUFS");
  // Stops at the shortest of the three lists, so no row reads past the end of one.
  for (size_t i = 0; i < names.size() && i < levelled.levels.size() && i < mastered.size(); ++i) {
    const MeteredLevel& a = mastered[i];
    const MeteredLevel& b = levelled.levels[i];
    std::printf("  %-22s %6.1f / %5.1f / %5.1f         %6.1f / %5.1f / %5.1f\n", names[i].c_str(), a.integrated_lufs,
                a.true_peak_dbtp, a.sample_peak_dbfs, b.integrated_lufs, b.true_peak_dbtp, b.sample_peak_dbfs);
  }
  // The clicks are held at the ceiling, far under the target, by design.
  double worst = 0;
  // Leaves out the last entry, the clicks: with six levels i runs from 0 to 4. Adding to i rather
  // than subtracting from size() keeps an empty list from wrapping round to a huge bound.
  for (size_t i = 0; i + 1 < levelled.levels.size(); ++i) {
    // Too loud and too quiet count alike: -15.7 and -16.3 are both 0.3 LU off.
    worst = std::max(worst, std::fabs(levelled.levels[i].integrated_lufs - kTargetLufs));
  }
  std::printf("  worst level heard against %.0f LUFS, intro and tones: %.2f LU (goal <= 0.5 LU)", kTargetLufs, worst);
  if (!levelled.levels.empty()) {
    std::printf("; the clicks' true peak %.1f dBTP (goal <= -1 dBTP)", levelled.levels.back().true_peak_dbtp);
  }
  std::printf("\n");
  std::printf("  silences before songs 1-4 as heard: %s\n", gaps_in_ms(levelled.gaps, kRate).c_str());
  return 0;
}
