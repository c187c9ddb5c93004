#include "support/program_run.h"

#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace cuedeck::testing {
namespace {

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
  return std::filesystem::absolute(bin ? bin : ".");
}

std::string built_program(std::string_view name) { return (built_programs_folder() / name).string(); }

std::vector<std::string> environment_with(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::map<std::string, std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto eq = text.find('=');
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
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> envp_text = environment;
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envp_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  FILE* out = ::tmpfile();
  FILE* err = ::tmpfile();
  ProgramRun run;
  run.pid = ::fork();
  if (run.pid == 0) {
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(200);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(201);
  }
  int status = 0;
  ::waitpid(run.pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = contents(out);
  run.err = contents(err);
  return run;
}

}  // namespace cuedeck::testing
