// The whole service with the real `mp3` at a private sound server, songs
// mastered from -30 to -4 LUFS and one of sharp clicks: as an independent
// meter (ffmpeg's ebur128) reads the recording, each tone is within 1 LU of
// the target and the clicks stop at the true-peak ceiling; no recorded
// sample passes -1 dBFS, and the songs still follow each other within 20 ms.
#include <gtest/gtest.h>

#include <iostream>
#include <thread>

#include "support/audio/levelling_meter.h"
#include "support/audio/levelling_run.h"
#include "support/loudness_songs.h"
#include "support/program_in_terminal.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

constexpr long kRate = 44100;
constexpr double kTarget = -16;

TEST(LevellingService, EverySongAtTheTargetOrTheCeilingWithNoGap) {
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  const LevellingRun run = run_levelling(sound, drive, journal_fd.get());
  ASSERT_EQ(run.problem, "") << ::testing::PrintToString(run.located.faults);
  const std::vector<std::int16_t>& samples = run.samples;
  const ToneReport& located = run.located;
  const long clicks_from = run.clicks_from;
  EXPECT_EQ(run.tones.faults, std::vector<std::string>{});
  EXPECT_EQ(gaps_over(run.tones.gaps, kRate * 20 / 1000, kRate), std::vector<std::string>{});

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

bool started_playing(const ServiceDrive& drive, const std::string& song) {
  for (const std::string& line : drive.history()) {
    if (line.find(" Started Playing: " + song) != std::string::npos) return true;
  }
  return false;
}

// A song dropped while the only other one plays reaches the queue at the
// next cycle head, just before its turn: no player measured it ahead, so
// its own measures it before it starts. Short songs still follow without
// a gap (the relay's tail covers the measuring), at the target.
TEST(LevellingService, ASongThatArrivesLateIsMeasuredAtItsStartAndStillFollows) {
  using namespace std::chrono_literals;
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(make_tone_song(drive.service() / "intro.dat", "0.5", 300));
  const auto first = drive.root() / "first.mp3";
  const auto late = drive.root() / "late.mp3";
  ASSERT_TRUE(testing::make_tone(first, testing::tones(3, tone_amplitude_for(-30), 2, 400)));
  ASSERT_TRUE(testing::make_tone(late, testing::tones(3, tone_amplitude_for(-4), 2, 700)));
  std::filesystem::rename(first, drive.upload() / "first.mp3");

  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd.get());
  // A deadline, not a measure: a sanitized service on a busy machine is slow to start.
  for (int i = 0; i < 3000 && !started_playing(drive, "first.mp3"); ++i) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(started_playing(drive, "first.mp3"))
      << "history:\n" << ::testing::PrintToString(drive.history()) << "\njournal:\n" << drive.read(drive.journal())
      << "\nscreen:\n" << term.output();
  std::filesystem::rename(late, drive.upload() / "late.mp3");
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  EXPECT_EQ(term.wait_exit(10s), 0);
  std::this_thread::sleep_for(700ms);
  const std::vector<std::int16_t> samples = interleaved_samples(sound.stop_recording());

  const std::vector<ExpectedTone> expected = {{300, kRate / 2}, {400, 3 * kRate}, {700, 3 * kRate}};
  const ToneReport report = read_tones(left_channel_of(samples), expected, 200, kRate / 20);
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  ASSERT_EQ(report.heard.size(), 3u);
  EXPECT_EQ(gaps_over(report.gaps, kRate * 20 / 1000, kRate), std::vector<std::string>{});
  for (size_t i = 1; i < report.heard.size(); ++i) {
    const auto level = meter_stretch(samples, report.heard[i].first, report.heard[i].last + 1, drive.root());
    ASSERT_TRUE(level);
    EXPECT_NEAR(level->integrated_lufs, kTarget, 1.0) << "song " << i;
  }
}

}  // namespace
}  // namespace cuedeck::testing
