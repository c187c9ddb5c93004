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

// The folder of the built programs: $CUEDECK_BIN, else the current folder.
std::filesystem::path built_programs_folder();
// The built program `name` there, as an absolute path.
std::string built_program(std::string_view name);

// This process's environment with `changes` applied: a value sets the
// variable, nullopt removes it; as "NAME=value" entries in name order.
std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes);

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
