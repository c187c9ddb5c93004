// The kill-and-restart harness at length: many more kills in each layout,
// with its figures printed (kills per target, songs by outcome, faults).
#include <cstdlib>
#include <iostream>

#include "support/crash/crash_report.h"
#include "support/crash/crash_run.h"
#include "support/program_run.h"

int main(int argc, char** argv) {
  using namespace cuedeck::testing;
  constexpr int kDefaultKills = 1000;
  CrashOptions options = options_from_environment(kDefaultKills);
  options.bin_dir = cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_CRASH_BIN_DIR);
  options.player_dir = CUEDECK_CRASH_PLAYER_DIR;
  options.progress = &std::cout;
  std::size_t faults = 0;
  for (const bool own_file_system : {false, true}) {
    options.upload_on_own_file_system = own_file_system;
    const CrashReport report = run_crash(options);
    std::cout << describe(report, options) << std::flush;
    faults += report.tally.faults.size();
  }
  std::cout << "crash: faults found in both layouts: " << faults << " (expected 0)\n";
  return 0;
}
