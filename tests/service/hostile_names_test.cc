// Uploaded file names that a careless interpreter would take as switches,
// redirections, separators or shell code, played through the whole service:
// each is played, moved and deleted exactly, logged as the listing shows
// it, and nothing else in the drive is touched or run.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "support/service_drive.h"
#include "support/hostile_names.h"
#include "support/program_in_terminal.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

const std::regex kStamp(R"(^\d\d-\d\d-\d{4} \d\d:\d\d:\d\d( [^]*)$)");

TEST(HostileNames, EachIsPlayedMovedDeletedAndLoggedExactly) {
  ServiceDrive drive;
  drive.write(drive.service() / "intro.dat", "INTRO");
  drive.write(drive.root() / "keep.txt", "untouched");
  std::map<std::string, std::string> listed_name_of_content;
  for (std::size_t i = 0; i < hostile_names().size(); ++i) {
    const std::string content = "song" + std::to_string(i);
    drive.write(drive.upload() / hostile_names()[i].host, content);
    listed_name_of_content[content] = hostile_names()[i].listed;
  }

  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), drive.environment(false, 0),
                       drive.root().string());
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 120s)) << term.output();
  term.type("Q");
  ASSERT_EQ(term.wait_exit(10s), 0);

  // Every song played once, each its own file.
  std::set<std::string> played;
  for (const auto& play : drive.plays()) {
    if (play.starts_with("intro.dat|")) continue;
    EXPECT_TRUE(play.starts_with("c:\\mp3serv\\playing\\playing.mp3|")) << play;
    played.insert(play.substr(play.find('|') + 1));
  }
  std::set<std::string> expected_contents;
  for (const auto& [content, name] : listed_name_of_content) expected_contents.insert(content);
  EXPECT_EQ(played, expected_contents);

  // Each song's lines carry its name as the listing shows it, in order.
  std::vector<std::string> messages;
  for (const auto& line : drive.history()) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, kStamp)) << line;
    messages.push_back(m[1].str());
  }
  std::multiset<std::string> logged;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string prefix = " Started Playing: ";
    if (!messages[i].starts_with(prefix)) continue;
    const std::string name = messages[i].substr(prefix.size());
    ASSERT_LT(i + 2, messages.size());
    EXPECT_EQ(messages[i - 1], " Moved next song into Play dir");
    EXPECT_EQ(messages[i + 1], " Stopped Playing: " + name);
    EXPECT_EQ(messages[i + 2], " Destroyed " + name);
    logged.insert(name);
  }
  std::multiset<std::string> expected_names;
  for (const auto& [content, name] : listed_name_of_content) expected_names.insert(name);
  EXPECT_EQ(logged, expected_names);

  // Nothing left behind, nothing else touched, nothing run.
  EXPECT_EQ(drive.files_in(drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(drive.files_in(drive.playing()), std::vector<std::string>{});
  EXPECT_EQ(drive.files_in(drive.service()),
            (std::vector<std::string>{".cuedeck-run", "history.txt", "intro.dat", "playing", "playlist.txt",
                                      "upload"}));
  EXPECT_EQ(drive.files_in(drive.root()), (std::vector<std::string>{"keep.txt", "mp3serv"}));
  EXPECT_EQ(drive.read(drive.root() / "keep.txt"), "untouched");
}

}  // namespace
}  // namespace cuedeck::testing
