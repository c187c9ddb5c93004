// The whole service with the real `mp3` on generated songs, played
// silently in real time so that its lines can be seen below the
// now-playing block.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "support/service_drive.h"
#include "support/program_in_terminal.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

void make_tone(const std::filesystem::path& out, const char* seconds, const char* title) {
  const std::string command = std::string("'") + CUEDECK_SOURCE_DIR +
                              "/tests/fixtures/make-tone-mp3.sh' " + seconds + " '" +
                              out.string() + "' 440 '" + title + "' 'Test Tones'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(RealPlayer, PlaysTheIntroAndTwoSongsThroughTheService) {
  ServiceDrive drive;
  make_tone(drive.service() / "intro.dat", "1", "Intro");
  make_tone(drive.upload() / "one.mp3", "1.5", "Tone One");
  make_tone(drive.upload() / "two.mp3", "1.5", "Tone Two");

  std::vector<std::string> environment = drive.environment(true);
  for (auto& entry : environment) {
    if (entry.starts_with("CUEDECK_AUDIO=")) entry = "CUEDECK_AUDIO=silent";
  }
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string());
  // The player's lines start on row 8, below the now-playing block.
  ASSERT_TRUE(term.wait_until(
      [&] {
        return term.row(9) == "Title:  Tone One" && term.row(10) == "Artist: Test Tones";
      },
      30s))
      << term.output();
  EXPECT_EQ(term.row(6), "one.mp3");
  EXPECT_EQ(term.row(8), "File:   playing.mp3");
  ASSERT_TRUE(term.wait_for_text(9, "Title:  Tone Two", 30s)) << term.output();
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  ASSERT_EQ(term.wait_exit(10s), 0);

  std::vector<std::string> started;
  for (const auto& line : drive.history()) {
    const auto at = line.find(" Started Playing: ");
    if (at != std::string::npos) started.push_back(line.substr(at + 18));
  }
  EXPECT_EQ(started, (std::vector<std::string>{"one.mp3", "two.mp3"}));
  EXPECT_EQ(drive.files_in(drive.playing()), std::vector<std::string>{});
}

// The player's notice that it plays silently reaches the service's journal,
// though the player's standard error is the screen.
TEST(RealPlayer, SilentPlayNoticeReachesTheJournal) {
  ServiceDrive drive;
  make_tone(drive.service() / "intro.dat", "0.5", "Intro");
  std::vector<std::string> environment = drive.environment(true);
  for (auto& entry : environment) {
    if (entry.starts_with("CUEDECK_AUDIO=")) entry = "CUEDECK_AUDIO=nosuchmodule";
  }
  const std::filesystem::path journal = drive.journal();
  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd.get());
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  ASSERT_EQ(term.wait_exit(10s), 0);
  const std::string lines = drive.read(journal);
  EXPECT_NE(lines.find("\nmp3: playing silently: cannot open "), std::string::npos) << lines;
}

}  // namespace
}  // namespace cuedeck::testing
