// run_levelling(): the songs made, the service run, the tones located.
#include "levelling_run.h"

#include <cmath>
#include <thread>

#include "levelling_meter.h"
#include "support/loudness_songs.h"
#include "support/program_in_terminal.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kRate = 44100;
constexpr double kSongSeconds = 3;

// Made aside and renamed in, one by one, so they queue in this order.
bool make_songs(ServiceDrive& drive) {
  if (!make_tone_song(drive.service() / "intro.dat", "0.5", 300)) return false;
  int number = 0;
  for (const LevelSong& song : kLevelSongs) {
    const fs::path made = drive.root() / ("song" + std::to_string(++number) + ".mp3");
    const double amplitude = tone_amplitude_for(song.mastered_lufs);
    if (!testing::make_tone(made, testing::tones(kSongSeconds, amplitude, 2, song.frequency))) {
      return false;
    }
    fs::rename(made, drive.upload() / made.filename());
  }
  const fs::path clicks = drive.root() / "song5.mp3";
  if (!testing::make_clicks(clicks, kSongSeconds)) return false;
  fs::rename(clicks, drive.upload() / clicks.filename());
  return true;
}

std::string recorded_service(SoundServer& sound, ServiceDrive& drive, int journal_fd,
                             const std::vector<std::string>& extra, std::string* problem) {
  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
  for (const std::string& entry : extra) environment.push_back(entry);
  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd);
  if (!term.wait_for_text(8, "Press Q to terminate", 60s)) *problem = "no idle screen: " + term.output();
  term.type("q");
  if (term.wait_exit(10s) != 0) *problem = "the service did not end with status 0";
  std::this_thread::sleep_for(700ms);  // the relay plays out the last tail
  return sound.stop_recording();
}

std::vector<ExpectedTone> expected_tones() {
  std::vector<ExpectedTone> expected = {{300, kRate / 2}};
  for (const LevelSong& song : kLevelSongs) {
    expected.push_back({static_cast<double>(song.frequency), std::lround(kSongSeconds * kRate)});
  }
  return expected;
}

}  // namespace

LevellingRun run_levelling(SoundServer& sound, ServiceDrive& drive, int journal_fd,
                           const std::vector<std::string>& environment) {
  LevellingRun run;
  if (!make_songs(drive)) return run.problem = "the songs could not be made (lame)", run;
  run.samples = interleaved_samples(recorded_service(sound, drive, journal_fd, environment, &run.problem));
  if (!run.problem.empty()) return run;
  // The clicks after the last tone would read as faults, so the tones are
  // read again on the recording up to just before them.
  const std::vector<ExpectedTone> expected = expected_tones();
  std::vector<std::int16_t> left = left_channel_of(run.samples);
  run.located = read_tones(left, expected, 200, kRate / 20);
  if (run.located.heard.size() != expected.size()) return run.problem = "the tones were not all heard", run;
  run.clicks_from = run.located.heard.back().last + 1;
  left.resize(std::min(left.size(), static_cast<size_t>(run.clicks_from + kRate / 40)));  // the first click is 50 ms in
  run.tones = read_tones(left, expected, 200, kRate / 20);
  return run;
}

}  // namespace cuedeck::testing
