// Runs the built cuedeck-cmd on a temporary drive: its arguments, working
// directory and environment, and what it wrote and returned. Also the
// first-field rule by which the service reads a listing back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/temp_drive.h"

namespace cuedeck::testing {

using RunResult = testing::ProgramRun;

inline std::string interpreter_path() { return testing::built_program("cuedeck-cmd"); }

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
    std::map<std::string, std::optional<std::string>> changes;
    for (const auto& name : unset_) changes[name] = std::nullopt;
    for (const auto& [name, value] : env_) changes[name] = value;
    return testing::run_program(interpreter_path(), args, testing::environment_with(changes), cwd);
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
      files[relative] = std::to_string(perms) + ":" + testing::TempDrive::read(entry.path());
    }
  }
  return files;
}

}  // namespace cuedeck::testing
