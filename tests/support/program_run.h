// Starting the built programs from a test: where they are ($CUEDECK_BIN),
// the environment they get, and one run with its output, status and pid.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::testing {

// The folder of the built programs: $CUEDECK_BIN, which CTest gives every
// test; throws std::runtime_error when it is not set. The one place that
// reads it.
std::filesystem::path built_programs_folder();
// A benchmark's built programs: the folder named on its command line, else
// $CUEDECK_BIN, else `built_here` (the build that made it); set as
// $CUEDECK_BIN for all the benchmark starts.
std::filesystem::path bench_programs_folder(int argc, char** argv, const char* built_here);
// The built program `name` there, as an absolute path.
std::string built_program(std::string_view name);

// The tests' one stand-in player (support/stand_in_player.sh) as `mp3` in
// `folder`, for a service's PATH.
void install_stand_in_player(const std::filesystem::path& folder);

// This process's environment with `changes` applied: a value sets the
// variable, nullopt removes it; as "NAME=value" entries in name order.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

// A field of /proc/PID/status in KiB ("VmRSS:", "VmHWM:"); -1 when the
// process or the field is not there.
long status_kib(pid_t pid, const char* field);

struct ProgramRun {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out, err;
  pid_t pid = 0;
};

// Runs `path` with `args` after its name and exactly `environment`, in
// `cwd`, its standard output and error into files; returns when it ends.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, const std::filesystem::path& cwd);

}  // namespace cuedeck::testing
