// The kill-and-restart harness against the real service, in both layouts:
// the upload folder on the queue's file system, and on a tmpfs of its own
// (where every intake move is a copy). A kill at any moment must never
// cost a song. A short run here, with a new seed each time, so runs add up
// to many moments; `make bench` (crash_bench) runs a thousand kills per
// layout. CUEDECK_CRASH_SEED and CUEDECK_CRASH_KILLS repeat or lengthen a
// run; CUEDECK_CRASH_KEEP leaves its drive and logs for a look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <numeric>

#include "support/program_run.h"
#include "support/crash/crash_report.h"
#include "support/crash/crash_run.h"

namespace cuedeck::testing {
namespace {

// Fewer under the sanitizers, where each restart takes several times as
// long and what they check is the same at every kill.
constexpr int kDefaultKills = CUEDECK_CRASH_TEST_KILLS;

CrashOptions layout_options(bool upload_on_own_file_system) {
  CrashOptions options = options_from_environment(kDefaultKills);
  options.upload_on_own_file_system = upload_on_own_file_system;
  options.bin_dir = testing::built_programs_folder();
  options.player_dir = CUEDECK_CRASH_PLAYER_DIR;
  options.progress = &std::cout;
  return options;
}

void run_layout(bool upload_on_own_file_system) {
  const CrashOptions options = layout_options(upload_on_own_file_system);
  ASSERT_FALSE(options.bin_dir.empty()) << "CUEDECK_BIN is not set";
  std::cout << "CUEDECK_CRASH_SEED=" << options.seed << " CUEDECK_CRASH_KILLS=" << options.kills
            << " repeat these choices\n"
            << std::flush;
  const CrashReport report = run_crash(options);
  const std::string figures = describe(report, options);
  std::cout << figures << std::flush;
  if (!report.skipped.empty()) GTEST_SKIP() << report.skipped;

  EXPECT_EQ(std::accumulate(report.kills.begin(), report.kills.end(), 0), options.kills);
  // A run in which nothing was uploaded or played proves nothing.
  EXPECT_GT(report.tally.uploaded, 0);
  EXPECT_GT(report.tally.played_once, 0);
  EXPECT_TRUE(report.tally.faults.empty()) << figures << "repeat with CUEDECK_CRASH_SEED=" << options.seed
                                            << " CUEDECK_CRASH_KILLS=" << options.kills;
}

TEST(CrashRestart, NoKillCostsASongWithUploadsOnTheQueueFileSystem) { run_layout(false); }

TEST(CrashRestart, NoKillCostsASongWithUploadsOnAFileSystemOfTheirOwn) { run_layout(true); }

}  // namespace
}  // namespace cuedeck::testing
