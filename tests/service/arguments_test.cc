// The arguments of the three built programs: the one version text, and a
// service that answers --help and --version, or refuses anything else,
// without touching its drive or starting anything.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/version.h"

extern char** environ;

namespace cuedeck::testing {
namespace {

struct ProgramRun {
  int status = -1;  // the exit status, or 128 + the signal
  std::string out, err;
};

std::string program(const char* name) {
  const char* bin = std::getenv("CUEDECK_BIN");
  return std::string(bin ? bin : ".") + "/" + name;
}

std::string contents(FILE* file) {
  std::string text;
  ::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

// Runs the program with this environment only, in `cwd`.
ProgramRun run_program(const std::string& path, const std::vector<std::string>& args, std::vector<std::string> environment,
        const std::filesystem::path& cwd) {
  std::vector<std::string> argv_text{path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  FILE* out = ::tmpfile();
  FILE* err = ::tmpfile();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    if (::chdir(cwd.c_str()) != 0) ::_exit(200);
    ::execve(path.c_str(), argv.data(), envp.data());
    ::_exit(201);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun result;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = contents(out);
  result.err = contents(err);
  return result;
}

std::vector<std::string> names_under(const std::filesystem::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    names.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An empty home and a drive that does not exist, with an interpreter and a
// player that leave a mark when anything starts them.
class UntouchedHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cuedeck-args-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    for (const char* name : {"cuedeck-cmd", "mp3"}) {
      const auto marker = home_ / "bin" / name;
      std::filesystem::create_directories(marker.parent_path());
      std::ofstream(marker) << "#!/bin/sh\ntouch \"$HOME/started\"\n";
      std::filesystem::permissions(marker, std::filesystem::perms::owner_all);
    }
    environment_ = {"HOME=" + home_.string(), "COMSPEC=" + (home_ / "bin" / "cuedeck-cmd").string(),
                    "PATH=" + (home_ / "bin").string() + ":/usr/bin:/bin", "TERM=dumb"};
    before_ = names_under(home_);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::filesystem::path home_;
  std::vector<std::string> environment_;
  std::vector<std::string> before_;
};

TEST_F(UntouchedHome, ServiceAnswersHelpAndVersionAndRefusesAllElse) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool answer_on_out;
  };
  const Case cases[] = {
      {{"--help"}, 0, true},
      {{"--version"}, 0, true},
      {{"-h"}, 2, false},
      {{"--bogus"}, 2, false},
      {{"song.mp3"}, 2, false},
      {{""}, 2, false},
      {{"--help", "--version"}, 2, false},
  };
  const std::vector<std::vector<std::string>> drives = {
      {},  // the default drive under HOME
      {"CUEDECK_DRIVE_C=" + (home_ / "drive_c").string()},
  };
  for (const auto& drive : drives) {
    for (const Case& c : cases) {
      std::vector<std::string> environment = environment_;
      environment.insert(environment.end(), drive.begin(), drive.end());
      const ProgramRun result = run_program(program("cuedeck"), c.args, environment, home_);
      const std::string what = c.args.front() + (drive.empty() ? " (default drive)" : "");
      EXPECT_EQ(result.status, c.status) << what << ": " << result.out << result.err;
      if (c.answer_on_out) {
        EXPECT_NE(result.out, "") << what;
        EXPECT_EQ(result.err, "") << what;
      } else {
        EXPECT_EQ(result.out, "") << what;
        EXPECT_TRUE(result.err.starts_with("Usage: cuedeck")) << what << ": " << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << what << ": one line, not " << result.err;
      }
      // No drive folder made, no interpreter or player started.
      EXPECT_EQ(names_under(home_), before_) << what;
    }
  }
}

// The player reads CUEDECK_LOUDNESS for every song: a typo stops the
// service before anything starts, rather than failing every song played.
TEST_F(UntouchedHome, ServiceRefusesAMalformedLoudnessBeforeAnythingStarts) {
  for (const char* value : {"loud", "-16 ", "-40", "OFF", ""}) {
    std::vector<std::string> environment = environment_;
    environment.push_back(std::string("CUEDECK_LOUDNESS=") + value);
    const ProgramRun result = run_program(program("cuedeck"), {}, environment, home_);
    if (*value == '\0') {
      // Empty is unset: the service starts and finds no drive (error 76).
      EXPECT_EQ(result.status, 76) << result.err;
      continue;
    }
    EXPECT_EQ(result.status, 2) << value;
    EXPECT_EQ(result.out, "") << value;
    EXPECT_EQ(result.err, "cuedeck: CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not '" +
                              std::string(value) + "'\n");
    EXPECT_EQ(names_under(home_), before_) << value;
  }
}

TEST_F(UntouchedHome, EveryProgramPrintsTheOneVersionText) {
  for (const char* name : {"cuedeck", "cuedeck-cmd", "mp3"}) {
    const ProgramRun result = run_program(program(name), {"--version"}, environment_, home_);
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.out, std::string(kVersionText) + "\n") << name;
    EXPECT_EQ(result.err, "") << name;
  }
  EXPECT_EQ(names_under(home_), before_);
}

TEST_F(UntouchedHome, InterpreterAnswersHelpAndOtherArgumentsWithItsUsage) {
  const ProgramRun help = run_program(program("cuedeck-cmd"), {"--help"}, environment_, home_);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: cuedeck-cmd /C TEXT\n")) << help.out;
  EXPECT_EQ(help.err, "");
  const ProgramRun other = run_program(program("cuedeck-cmd"), {"-x"}, environment_, home_);
  EXPECT_EQ(other.status, 0);
  EXPECT_NE(other.out.find("cuedeck-cmd /C text"), std::string::npos) << other.out;
  EXPECT_EQ(names_under(home_), before_);
}

}  // namespace
}  // namespace cuedeck::testing
