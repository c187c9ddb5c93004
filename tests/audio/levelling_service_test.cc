// The whole service with the real `mp3` at a private sound server, songs
// mastered from -30 to -4 LUFS and one of sharp clicks: as an independent
// meter (ffmpeg's ebur128) reads the recording, each tone is within 1 LU of
// the target and the clicks stop at the true-peak ceiling; no recorded
// sample passes -1 dBFS, and the songs still follow each other within 20 ms.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <thread>

#include "levelling_meter.h"
#include "player/loudness_test_songs.h"
#include "service_drive.h"
#include "sound_server.h"
#include "support/program_in_terminal.h"
#include "tone_recording.h"
#include "tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kRate = 44100;
constexpr double kTarget = -16;
#ifdef CUEDECK_SANITIZED
constexpr bool kCheckGaps = false;  // as in the gapless test: sanitized commands outlast the relay's tail
#else
constexpr bool kCheckGaps = true;
#endif

struct LevelSong {
  double mastered_lufs;
  int frequency;
};
// In the order they queue; the clicks play last.
const LevelSong kSongs[] = {{-30, 400}, {-20, 500}, {-10, 600}, {-4, 700}};
constexpr double kSongSeconds = 3;

bool make_songs(ServiceDrive& drive) {
  if (!make_tone_song(drive.service() / "intro.dat", "0.5", 300)) return false;
  int number = 0;
  for (const LevelSong& song : kSongs) {
    const fs::path made = drive.root() / ("song" + std::to_string(++number) + ".mp3");
    const double amplitude = std::pow(10.0, song.mastered_lufs / 20);
    if (!player::testing::make_tone(made, player::testing::tone_spec(kSongSeconds, amplitude, 2, song.frequency))) {
      return false;
    }
    fs::rename(made, drive.upload() / made.filename());
  }
  const fs::path clicks = drive.root() / "song5.mp3";
  if (!player::testing::make_clicks(clicks, kSongSeconds)) return false;
  fs::rename(clicks, drive.upload() / clicks.filename());
  return true;
}

std::string recorded_service(SoundServer& sound, ServiceDrive& drive, int journal_fd) {
  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd);
  EXPECT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  EXPECT_EQ(term.wait_exit(10s), 0);
  std::this_thread::sleep_for(700ms);  // the relay plays out the last tail
  return sound.stop_recording();
}

std::vector<ExpectedTone> expected_tones() {
  std::vector<ExpectedTone> expected = {{300, kRate / 2}};
  for (const LevelSong& song : kSongs) expected.push_back({static_cast<double>(song.frequency), 3 * kRate});
  return expected;
}

TEST(LevellingService, EverySongAtTheTargetOrTheCeilingWithNoGap) {
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  ASSERT_TRUE(make_songs(drive)) << "lame is needed here";
  const std::vector<std::int16_t> samples = interleaved_samples(recorded_service(sound, drive, journal_fd.get()));

  // Where each tone lies; the clicks after the last would read as faults,
  // so the tones are read again on the recording up to just before them.
  const std::vector<ExpectedTone> expected = expected_tones();
  const ToneReport located = read_tones(left_channel_of(samples), expected, 200, kRate / 20);
  ASSERT_EQ(located.heard.size(), expected.size()) << ::testing::PrintToString(located.faults);
  const long clicks_from = located.heard.back().last + 1;
  std::vector<std::int16_t> tones_only = left_channel_of(samples);
  tones_only.resize(static_cast<size_t>(clicks_from + kRate / 40));  // the first click is 50 ms in
  const ToneReport report = read_tones(tones_only, expected, 200, kRate / 20);
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  for (size_t i = 0; kCheckGaps && i < report.gaps.size(); ++i) {
    EXPECT_LE(report.gaps[i], kRate * 20 / 1000) << "silence before song " << i + 1;
  }

  for (size_t i = 0; i < located.heard.size(); ++i) {
    const auto level = meter_stretch(samples, located.heard[i].first, located.heard[i].last + 1, drive.root());
    ASSERT_TRUE(level) << "ffmpeg is needed here";
    std::cout << (i == 0 ? "intro" : "song " + std::to_string(i)) << ": " << level->integrated_lufs
              << " LUFS, true peak " << level->true_peak_dbtp << " dBTP\n";
    EXPECT_NEAR(level->integrated_lufs, kTarget, 1.0) << "song " << i;
    EXPECT_LE(level->sample_peak_dbfs, -1.0) << "song " << i;
  }
  const auto clicks = meter_stretch(samples, clicks_from, clicks_from + 3 * kRate, drive.root());
  ASSERT_TRUE(clicks);
  std::cout << "clicks: " << clicks->integrated_lufs << " LUFS, true peak " << clicks->true_peak_dbtp << " dBTP\n";
  // Held at the ceiling, far below the target: raising it would clip.
  EXPECT_LT(clicks->integrated_lufs, kTarget - 1);
  EXPECT_LE(clicks->true_peak_dbtp, -1.0);
  EXPECT_GE(clicks->true_peak_dbtp, -2.0);
  EXPECT_LE(clicks->sample_peak_dbfs, -1.0);
  const auto whole = meter_stretch(samples, 0, static_cast<long>(samples.size() / 2), drive.root());
  ASSERT_TRUE(whole);
  EXPECT_LE(whole->sample_peak_dbfs, -1.0);
}

}  // namespace
}  // namespace cuedeck::testing
