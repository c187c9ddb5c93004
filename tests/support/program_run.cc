#include "support/program_run.h"

#include <stdio.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/child_program.h"

extern char** environ;

namespace cuedeck::testing {
namespace {

// Takes the file over: fclose() also deletes a tmpfile(), so the handle is dead afterwards.
std::string contents(FILE* file) {
  std::string text;
  ::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

}  // namespace

std::filesystem::path built_programs_folder() {
  const char* bin = std::getenv("CUEDECK_BIN");
  if (bin == nullptr) throw std::runtime_error("CUEDECK_BIN is not set");
  return std::filesystem::absolute(bin);
}

std::filesystem::path bench_programs_folder(int argc, char** argv, const char* built_here) {
  if (argc > 1) {
    ::setenv("CUEDECK_BIN", argv[1], 1);
  } else {
    ::setenv("CUEDECK_BIN", built_here, 0);
  }
  return built_programs_folder();
}

std::string built_program(std::string_view name) { return (built_programs_folder() / name).string(); }

long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string_view name(field);
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name)) return std::stol(line.substr(name.size()));
  }
  return -1;
}

void install_stand_in_player(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(CUEDECK_SOURCE_DIR "/tests/support/stand_in_player.sh", folder / "mp3",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(folder / "mp3", std::filesystem::perms(0755));
}

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
    // Splits at the first '=' alone: "A=b=c" gives the name "A" and the value "b=c".
    merged[text.substr(0, eq)] = eq == std::string::npos ? "" : text.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      merged[name] = *value;
    } else {
      merged.erase(name);
    }
  }
  std::vector<std::string> environment;
  for (const auto& [name, value] : merged) environment.push_back(name + "=" + value);
  return environment;
}

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::vector<std::string>& environment, const std::filesystem::path& cwd) {
  ChildStart start{.argv = {path}, .environment = environment, .working_directory = cwd};
  start.argv.insert(start.argv.end(), args.begin(), args.end());
  FILE* out = ::tmpfile();
  FILE* err = ::tmpfile();
  // Standard input stays the tests' own, as for a program started by hand.
  start.stdin_fd = STDIN_FILENO;
  start.stdout_fd = ::fileno(out);
  start.stderr_fd = ::fileno(err);
  ProgramRun run;
  ChildProgram child(start);
  run.pid = child.pid();
  run.status = child.wait();
  run.out = contents(out);
  run.err = contents(err);
  return run;
}

}  // namespace cuedeck::testing
