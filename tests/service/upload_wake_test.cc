// The real service woken by its upload folder. Its idle pass is made a day
// long (a test setting), so a song that plays at all was woken for: one
// dropped into an idle jukebox starts at once; one closed just before the
// playing song ends follows it without the jukebox going idle; a writer
// that pauses for ten seconds while other songs land and play is still
// waited for; and where uploads are not watched the pass's own timer
// still finds them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/program_in_terminal.h"
#include "support/service_drive.h"
#include "support/test_song.h"
#include "words/history_texts.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kIdleLine[] = "Press Q to terminate";

// The service on a drive of its own with the held stand-in player, the
// default settle time and a day-long idle pass.
class WokenService {
 public:
  explicit WokenService(std::vector<std::string> extra = {}) {
    drive.write(drive.service() / "intro.dat", test_song("INTRO"));
    auto environment = drive.environment(false, 0);
    std::erase_if(environment, [](const std::string& v) { return v.starts_with("CUEDECK_SETTLE_SECONDS="); });
    environment.push_back("CUEDECK_TEST_IDLE_PASS_SECONDS=86400");
    environment.insert(environment.end(), extra.begin(), extra.end());
    journal = drive.open_journal();
    term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                               drive.root().string(), journal.get());
  }

  bool idle() { return term->wait_for_text(8, kIdleLine, 30s); }
  bool played(std::size_t songs) {
    return term->wait_until([&] { return drive.plays().size() >= songs; }, 60s);
  }
  void hold(const std::string& content) const { drive.write(drive.root().parent_path() / "hold", content); }
  void release() const { fs::remove(drive.root().parent_path() / "hold"); }
  // Written and closed under its own name, as a plain copy does it.
  void upload(const std::string& name) const { drive.write(drive.upload() / (name + ".mp3"), test_song(name)); }
  int quit() {
    if (!idle()) return -1;
    term->type("q");
    return term->wait_exit(10s);
  }
  std::string why() const { return term->output() + "\njournal:\n" + drive.read(drive.journal()); }

  ServiceDrive drive;
  UniqueFd journal;
  std::unique_ptr<ProgramInTerminal> term;
};

std::vector<std::string> played_contents(const ServiceDrive& drive) {
  std::vector<std::string> contents;
  for (const auto& play : drive.plays()) contents.push_back(play.substr(play.find('|') + 1));
  return contents;
}

long ran_out_lines(const std::vector<std::string>& history) {
  return std::count_if(history.begin(), history.end(),
                       [](const std::string& line) { return line.ends_with(history_text::kRanOut); });
}

TEST(UploadWake, AnUploadToAnIdleJukeboxStartsAtOnce) {
  WokenService service;
  ASSERT_TRUE(service.idle()) << service.why();
  service.upload("dropped");
  ASSERT_TRUE(service.played(2)) << service.why();
  EXPECT_EQ(service.quit(), 0);
  EXPECT_EQ(played_contents(service.drive), (std::vector<std::string>{"INTRO", "dropped"}));
}

TEST(UploadWake, ASongClosedJustBeforeTheLastOneEndsFollowsItWithoutGoingIdle) {
  WokenService service;
  ASSERT_TRUE(service.idle()) << service.why();
  service.hold("first");
  service.upload("first");
  ASSERT_TRUE(service.played(2)) << service.why();
  // Closed, and the playing song let end straight after.
  service.upload("second");
  service.release();
  ASSERT_TRUE(service.played(3)) << service.why();
  EXPECT_EQ(service.quit(), 0);
  EXPECT_EQ(played_contents(service.drive), (std::vector<std::string>{"INTRO", "first", "second"}));
  // Once after the intro, once after the second song: never between the two.
  EXPECT_EQ(ran_out_lines(service.drive.history()), 2) << service.why();
}

TEST(UploadWake, AWriterPausingTenSecondsIsWaitedForWhileOthersLandAndPlay) {
  WokenService service;
  ASSERT_TRUE(service.idle()) << service.why();
  const std::string song = test_song("slow", 40);
  UniqueFd writer(::open((service.drive.upload() / "slow.mp3").c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_TRUE(writer.valid());
  const std::string_view half = std::string_view(song).substr(0, song.size() / 2);
  ASSERT_EQ(::write(writer.get(), half.data(), half.size()), static_cast<ssize_t>(half.size()));

  // The writer pauses for ten seconds, five settle times, while each of
  // three other songs wakes an intake that looks at its file.
  const auto pause_end = std::chrono::steady_clock::now() + 10s;
  for (std::size_t other = 1; other <= 3; ++other) {
    service.upload("other" + std::to_string(other));
    ASSERT_TRUE(service.played(1 + other)) << service.why();
  }
  service.term->pump(std::chrono::ceil<std::chrono::milliseconds>(pause_end - std::chrono::steady_clock::now()));
  EXPECT_EQ(service.drive.plays().size(), 4u) << "the open upload must not play";

  const std::string_view rest = std::string_view(song).substr(song.size() / 2);
  ASSERT_EQ(::write(writer.get(), rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
  writer.reset();
  ASSERT_TRUE(service.played(5)) << service.why();
  EXPECT_EQ(service.quit(), 0);
  EXPECT_EQ(played_contents(service.drive),
            (std::vector<std::string>{"INTRO", "other1", "other2", "other3", "slow"}));
}

TEST(UploadWake, WhereUploadsAreNotWatchedTheIdlePassesTimerFindsThem) {
  WokenService service({"CUEDECK_TEST_UPLOAD_WATCH=off"});
  ASSERT_TRUE(service.idle()) << service.why();
  service.upload("timed");
  ASSERT_TRUE(service.played(2)) << service.why();
  EXPECT_EQ(service.quit(), 0);
  EXPECT_EQ(played_contents(service.drive), (std::vector<std::string>{"INTRO", "timed"}));
  EXPECT_NE(service.drive.read(service.drive.journal()).find("uploads are not watched"), std::string::npos);
}

}  // namespace
}  // namespace cuedeck::testing
