// The whole service with the real `mp3` at a private sound server, songs
// mastered from -30 to -4 LUFS and one of sharp clicks: as an independent
// meter (ffmpeg's ebur128) reads the recording, each tone is within 1 LU of
// the target and the clicks stop at the true-peak ceiling; no recorded
// sample passes -1 dBFS, and the songs still follow each other within 20 ms.
#include <gtest/gtest.h>

#include <iostream>

#include "levelling_meter.h"
#include "levelling_run.h"

namespace cuedeck::testing {
namespace {

constexpr long kRate = 44100;
constexpr double kTarget = -16;
#ifdef CUEDECK_SANITIZED
constexpr bool kCheckGaps = false;  // as in the gapless test: sanitized commands outlast the relay's tail
#else
constexpr bool kCheckGaps = true;
#endif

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
  for (size_t i = 0; kCheckGaps && i < run.tones.gaps.size(); ++i) {
    EXPECT_LE(run.tones.gaps[i], kRate * 20 / 1000) << "silence before song " << i + 1;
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
