// The kill-and-restart harness at length: many more kills in each layout,
// with its figures printed (kills per target, songs by outcome, faults).
#include <cstdlib>
#include <iostream>

#include "crash_report.h"
#include "crash_run.h"

int main() {
  using namespace cuedeck::crash;
  constexpr int kDefaultKills = 1000;
  CrashOptions options = options_from_environment(kDefaultKills);
  const char* bin = std::getenv("CUEDECK_BIN");
  options.bin_dir = bin ? bin : CUEDECK_CRASH_BIN_DIR;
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
