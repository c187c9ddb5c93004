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
#include "support/program_run.h"
#include "support/temp_folder.h"

namespace cuedeck::testing {
namespace {

std::string program(const char* name) { return built_program(name); }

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
  TempFolder temp_{"cuedeck-args"};
  std::filesystem::path home_ = temp_.path();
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

// A malformed setting stops every program (the service, the interpreter,
// the guest page and the player) before it touches anything, with one line
// naming the variable and the value.
TEST_F(UntouchedHome, MalformedSettingsRefuseToStartNamingTheVariableAndValue) {
  struct Case {
    std::string setting;
    std::string message;
  };
  const std::string settle = "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '";
  const Case cases[] = {
      {"CUEDECK_SETTLE_SECONDS=soon", settle + "soon'"},
      {"CUEDECK_SETTLE_SECONDS=-1", settle + "-1'"},
      {"CUEDECK_SETTLE_SECONDS=86401", settle + "86401'"},
      {"CUEDECK_SETTLE_SECONDS= 5", settle + " 5'"},
      {"CUEDECK_JOURNAL_FD=three", "CUEDECK_JOURNAL_FD must be a descriptor number, not 'three'"},
      {"CUEDECK_LOUDNESS=loud", "CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not 'loud'"},
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
  } programs[] = {{"cuedeck", {}}, {"cuedeck-cmd", {"/C", "dir"}}, {"cuedeck-web", {}}, {"mp3", {"song.mp3"}}};
  for (const auto& p : programs) {
    for (const Case& c : cases) {
      std::vector<std::string> environment = environment_;
      environment.push_back("CUEDECK_DRIVE_C=" + (home_ / "drive_c").string());
      environment.push_back(c.setting);
      const ProgramRun result = run_program(program(p.name), p.args, environment, home_);
      const std::string what = std::string(p.name) + " with " + c.setting;
      EXPECT_EQ(result.status, 2) << what << ": " << result.out << result.err;
      EXPECT_EQ(result.out, "") << what;
      const std::string line = std::string(p.name) + ": " + c.message;
      EXPECT_TRUE(result.err == line + "\n" || result.err == line + "\r\n") << what << ": " << result.err;
      EXPECT_EQ(names_under(home_), before_) << what;
    }
  }
}

}  // namespace
}  // namespace cuedeck::testing
