// Runs the built cuedeck-cmd on a temporary drive: its arguments, working
// directory and environment, and what it wrote and returned. Also the
// first-field rule by which the service reads a listing back.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dos/temp_drive_for_test.h"

extern char** environ;

namespace cuedeck::shell_e2e {

struct RunResult {
  int status = -1;
  std::string out, err;
  pid_t pid = 0;
};

inline std::string interpreter_path() {
  const char* bin = std::getenv("CUEDECK_BIN");
  return std::filesystem::absolute(std::string(bin ? bin : ".") + "/cuedeck-cmd").string();
}

inline std::string read_all(FILE* file) {
  std::string text;
  ::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

class Interpreter {
 public:
  explicit Interpreter(const std::filesystem::path& drive) {
    set("CUEDECK_DRIVE_C", drive.string());
    set("CUEDECK_SETTLE_SECONDS", "0");
  }
  void set(const std::string& name, const std::string& value) { env_[name] = value; }
  void unset(const std::string& name) { env_.erase(name); unset_.push_back(name); }

  // cuedeck-cmd /C "<line>" in `cwd`.
  RunResult run(const std::filesystem::path& cwd, const std::string& line) { return run_args(cwd, {"/C", line}); }

  RunResult run_args(const std::filesystem::path& cwd, const std::vector<std::string>& args) {
    std::vector<std::string> environment;
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const auto eq = entry.find('=');
      merged[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
    }
    for (const auto& name : unset_) merged.erase(name);
    for (const auto& [name, value] : env_) merged[name] = value;
    for (const auto& [name, value] : merged) environment.push_back(name + "=" + value);
    const std::string program = interpreter_path();
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    FILE* out = ::tmpfile();
    FILE* err = ::tmpfile();
    RunResult run;
    run.pid = ::fork();
    if (run.pid == 0) {
      ::dup2(::fileno(out), 1);
      ::dup2(::fileno(err), 2);
      if (::chdir(cwd.c_str()) != 0) ::_exit(200);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(201);
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_all(out);
    run.err = read_all(err);
    return run;
  }

 private:
  std::map<std::string, std::string> env_;
  std::vector<std::string> unset_;
};

// The first field of a text as the service's field reader takes it: blanks
// skipped; a quoted field runs to the next quote; otherwise up to a comma,
// CR or Ctrl-Z, line feeds and tabs left out.
inline std::string first_field(const std::string& text) {
  std::size_t pos = text.find_first_not_of(' ');
  if (pos == std::string::npos) return "";
  std::string field;
  if (text[pos] == '"') {
    const std::size_t end = text.find('"', pos + 1);
    return text.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
  }
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c == ',' || c == '\r' || c == '\x1A') break;
    if (c != '\n' && c != '\t') field += c;
  }
  return field;
}

// Every file and folder under a root, with contents and permissions, links
// not followed: what "nothing else touched" is checked against.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = entry.path().lexically_relative(root).string();
    if (entry.is_symlink()) {
      files[relative] = "link:" + std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      files[relative] = "folder";
    } else {
      const auto perms = static_cast<int>(std::filesystem::status(entry.path()).permissions());
      files[relative] = std::to_string(perms) + ":" + dos::testing::TempDrive::read(entry.path());
    }
  }
  return files;
}

}  // namespace cuedeck::shell_e2e
