// One kill-and-restart run: the real service on a temporary drive, songs
// uploaded all the while, SIGKILL to the service, its interpreter or its
// player (or SIGTERM to the service) at random moments, a restart after
// each end of the service; then the queue drained and every song accounted.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "crash_accounting.h"

namespace cuedeck::testing {

enum class Target { service, interpreter, player, sigterm };
inline constexpr std::array<Target, 4> kTargets = {Target::service, Target::interpreter, Target::player,
                                                   Target::sigterm};
std::string_view target_name(Target target);

struct CrashOptions {
  int kills = 250;
  std::uint64_t seed = 1;
  // The upload folder on a tmpfs of its own, so intake moves copy.
  bool upload_on_own_file_system = false;
  std::filesystem::path bin_dir;     // cuedeck and cuedeck-cmd
  std::filesystem::path player_dir;  // the stand-in mp3
  std::ostream* progress = nullptr;
  // Leave the drive, the event log and the service's output in place.
  bool keep_drive = false;
};

struct CrashReport {
  std::string skipped;  // why the run could not be made; empty when it ran
  std::array<int, kTargets.size()> kills{};
  int missed = 0;  // chosen moments with no process of the chosen kind
  int restarts = 0;
  Tally tally;
  std::vector<std::string> notes;
  double seconds = 0;
  std::string kept_at;  // where the drive was left, when it was kept
};

CrashReport run_crash(const CrashOptions& options);
// Options from CUEDECK_CRASH_KILLS, CUEDECK_CRASH_SEED and
// CUEDECK_CRASH_KEEP (any value: keep the drive) when set; an unset seed
// is drawn at random (and printed with the figures).
CrashOptions options_from_environment(int default_kills);

}  // namespace cuedeck::testing
