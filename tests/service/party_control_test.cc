// The service as a page beside it sees and steers it, with the real
// cuedeck, interpreter and player (silent in real time): the run lock
// against a second service and the run state, the skip of the playing
// song and a late skip that must do nothing, and what a stop does to the
// song it cuts off: an orderly stop puts it back at the head of the queue,
// a kill leaves it to the next start-up to destroy.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/service_control.h"
#include "support/program_in_terminal.h"
#include "support/program_run.h"
#include "support/service_drive.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs the fixture script through the shell. The path and title go inside single quotes, so
// neither may contain one. ASSERT_EQ needs a void function, and a failure returns from this helper
// alone, not from the calling test.
void make_tone(const fs::path& out, const char* seconds, const char* title) {
  const std::string command = std::string("'") + CUEDECK_SOURCE_DIR + "/tests/fixtures/make-tone-mp3.sh' " +
                              seconds + " '" + out.string() + "' 440 '" + title + "' 'Test Tones'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Every entry under a folder with its size and modification time.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // lstat records a link itself rather than its target, so swapping a file for a link shows up
    // as a change.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    // The value also holds the mode: a 5-byte file with mode 0100644 gives "33188 5 " and then its
    // time. The nanoseconds are not padded, which is fine because the values are only compared for
    // equality.
    files[fs::relative(entry.path(), folder).string()] =
        std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
        std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  }
  return files;
}

// Picks the song names out of the history in order, repeats included. The 18 is the length of "
// Started Playing: ", so what remains is the bare name.
std::vector<std::string> started_songs(const std::vector<std::string>& history) {
  std::vector<std::string> started;
  for (const auto& line : history) {
    if (const auto at = line.find(" Started Playing: "); at != std::string::npos) started.push_back(line.substr(at + 18));
  }
  return started;
}

// The message must equal the whole rest of the line after 20 characters: a 19-character stamp and
// a space. The size check keeps substr within the line.
bool has_line(const std::vector<std::string>& history, const std::string& message) {
  for (const auto& line : history) {
    if (line.size() > 20 && line.substr(20) == message) return true;
  }
  return false;
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// A drive with a short intro and songs uploaded in the order given, and
// the real service on it with its journal in a file.
class PartyService : public ::testing::Test {
 protected:
  void SetUp() override {
    make_tone(drive_.service() / "intro.dat", "0.3", "Intro");
    environment_ = drive_.environment(true);
    for (auto& entry : environment_) {
      // Replaces the entry in place, so the variable is not listed twice. Both start() and the
      // second service's run use this environment.
      if (entry.starts_with("CUEDECK_AUDIO=")) entry = "CUEDECK_AUDIO=silent";
    }
  }
  // The file name doubles as the title in the tone's tags.
  void upload(const char* name, const char* seconds) { make_tone(drive_.upload() / name, seconds, name); }

  std::unique_ptr<ProgramInTerminal> start() {
    journal_fd_ = drive_.open_journal();
    return std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment_, drive_.root().string(),
                                               journal_fd_.get());
  }
  // Searches the whole history, including lines from earlier runs on this drive. After a restart,
  // wait only for a message that no earlier run has logged, or the wait ends at once.
  bool wait_for_line(ProgramInTerminal& service, const std::string& message) {
    return service.wait_until([&] { return has_line(drive_.history(), message); }, 60s);
  }
  // Until the player of the song `name` listens for skips.
  bool wait_until_playing(ProgramInTerminal& service, const std::string& name) {
    // The history line alone is not enough: a skip sent before the socket exists would find no
    // listener. The two waits run one after the other, so this can take up to 90 s.
    return wait_for_line(service, "Started Playing: " + name) &&
           service.wait_until([&] { return fs::is_socket(drive_.playing() / dos::kSkipSocketName); }, 30s);
  }
  std::string journal() const { return drive_.read(drive_.journal()); }

  // The tests hold their services in local variables, which are destroyed before the fixture and
  // this drive.
  ServiceDrive drive_;
  std::vector<std::string> environment_;
  UniqueFd journal_fd_;
};

TEST_F(PartyService, ASecondServiceOnTheDriveIsRefusedAndTouchesNothing) {
  upload("one.mp3", "30");
  EXPECT_EQ(dos::service_run_state(drive_.root()), dos::RunState::not_running);
  auto first = start();
  ASSERT_TRUE(wait_until_playing(*first, "one.mp3")) << first->output();
  EXPECT_EQ(dos::service_run_state(drive_.root()), dos::RunState::running);

  // The comparison needs the first service to leave the drive alone in the meantime. The 30 s song
  // provides for that: a song change would add history lines and move files.
  const auto drive_before = snapshot(drive_.root());
  const ProgramRun second = run_program(ServiceDrive::bin("cuedeck"), {}, environment_, drive_.root());
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.out, "");
  EXPECT_NE(second.err.find("cuedeck: another Cuedeck service (process " + std::to_string(first->pid()) +
                            ") holds the run lock " + (drive_.service() / ".cuedeck-run").string() +
                            ": this one does not start"),
            std::string::npos)
      << second.err;
  // One newline means the refusal is a single line, with nothing logged before or after it.
  EXPECT_EQ(count_of(second.err, "\n"), 1u) << second.err;
  EXPECT_EQ(snapshot(drive_.root()), drive_before);

  // The first plays on, as it was.
  EXPECT_EQ(dos::service_run_state(drive_.root()), dos::RunState::running);
  EXPECT_EQ(first->row(6), "one.mp3");
  ::kill(first->pid(), SIGTERM);
  // A stop by signal is reported the shell's way: SIGTERM is 15, so the status is 143.
  EXPECT_EQ(first->wait_exit(30s), 128 + SIGTERM);
  EXPECT_EQ(count_of(journal(), "cuedeck: started\n"), 1u) << journal();
}

TEST_F(PartyService, TheRunStateFollowsTheServiceWhilePlayingAndIdle) {
  // Idle has to come first: a stop in mid-song puts the song back in the queue, and the next start
  // would play it instead of idling.
  for (const bool while_playing : {false, true}) {
    SCOPED_TRACE(while_playing ? "playing" : "idle");
    if (while_playing) upload("one.mp3", "30");
    auto service = start();
    ASSERT_TRUE(while_playing ? wait_until_playing(*service, "one.mp3")
                              : wait_for_line(*service, "Ran out of Mp3's. Waiting for more..."))
        << service->output();
    EXPECT_EQ(dos::service_run_state(drive_.root()), dos::RunState::running);
    ::kill(service->pid(), SIGTERM);
    const auto stopped = Clock::now();
    bool seen_stopped = false;
    // Polls about every 10 ms. wait_exit comes only after the loop, so the state must change
    // without it.
    while (!seen_stopped && Clock::now() - stopped < 2s) {
      seen_stopped = dos::service_run_state(drive_.root()) == dos::RunState::not_running;
      if (!seen_stopped) service->pump(10ms);
    }
    EXPECT_TRUE(seen_stopped) << "still running 2 s after SIGTERM";
    std::cout << "not running " << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count()
              << " ms after SIGTERM, " << (while_playing ? "mid-song" : "idle") << '\n';
    EXPECT_EQ(service->wait_exit(30s), 128 + SIGTERM);
  }
}

TEST_F(PartyService, ASkipEndsTheSongAsPlayedAndALateOneDoesNothing) {
  // The first song is long, so that the skip ends it and not its own length. The second lasts long
  // enough to receive the late skip, yet soon ends by itself.
  upload("one.mp3", "30");
  upload("two.mp3", "4");
  auto service = start();
  ASSERT_TRUE(wait_until_playing(*service, "one.mp3")) << service->output();
  // Kept for the whole test: the same value is sent while its song plays, during the next song and
  // when nothing plays.
  const auto one = dos::playing_song(drive_.root());
  ASSERT_TRUE(one);
  std::string error;
  ASSERT_TRUE(dos::request_skip(drive_.root(), *one, &error)) << error;

  ASSERT_TRUE(wait_until_playing(*service, "two.mp3")) << service->output();
  const std::vector<std::string> history = drive_.history();
  std::vector<std::string> messages;
  // Cutting at 19 drops the stamp but keeps the space after it, hence the leading space in the
  // expected lines.
  for (const auto& line : history) messages.push_back(line.substr(19));
  // A skipped song leaves the same Stopped and Destroyed lines as one that ended by itself.
  const std::vector<std::string> expected = {" Started Playing: one.mp3", " Stopped Playing: one.mp3",
                                             " Destroyed one.mp3", " Moved all new Mp3's to queue dir",
                                             " Moved next song into Play dir", " Started Playing: two.mp3"};
  // Only the tail is compared, as start-up lines come before it. Without this check, a short
  // history would put the start iterator before begin().
  ASSERT_GE(messages.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<long>(expected.size()), messages.end()), expected);

  // The request made for the song before reaches the next song's player,
  // which refuses it: that song plays on to its end.
  EXPECT_FALSE(dos::request_skip(drive_.root(), *one, &error));
  EXPECT_EQ(error, "that song is no longer playing");
  ASSERT_TRUE(wait_for_line(*service, "Ran out of Mp3's. Waiting for more...")) << service->output();
  // One entry for three requests: neither late one was carried out.
  EXPECT_EQ(count_of(journal(), "skipped on request"), 1u) << journal();
  EXPECT_FALSE(dos::request_skip(drive_.root(), *one, &error));
  EXPECT_EQ(error, "no song is playing");
  service->type("q");
  EXPECT_EQ(service->wait_exit(30s), 0);
}

TEST_F(PartyService, AnOrderlyStopPutsTheSongBackAheadOfLaterArrivals) {
  upload("one.mp3", "6");
  upload("two.mp3", "1");
  {
    auto service = start();
    ASSERT_TRUE(wait_until_playing(*service, "one.mp3")) << service->output();
    ::kill(service->pid(), SIGTERM);
    // The folders and journal are checked only after the exit, when the service has finished
    // putting the song back.
    ASSERT_EQ(service->wait_exit(30s), 128 + SIGTERM);
  }
  EXPECT_NE(journal().find("cuedeck: one.mp3 was cut off by the stop; it goes back to the queue as " +
                           (drive_.service() / "one.mp3").string() + " and plays first at the next start\n"),
            std::string::npos)
      << journal();
  EXPECT_TRUE(fs::exists(drive_.service() / "one.mp3"));
  EXPECT_EQ(drive_.files_in(drive_.playing()), std::vector<std::string>{});
  const std::size_t lines_before = drive_.history().size();
  // The cut-off song gets no Stopped or Destroyed line, so its Started line is still the last.
  EXPECT_EQ(drive_.history().back().substr(19), " Started Playing: one.mp3");

  auto again = start();
  ASSERT_TRUE(wait_for_line(*again, "Ran out of Mp3's. Waiting for more...")) << again->output();
  // one.mp3 appears twice, once for the run that was cut off and once for the replay, and still
  // comes before two.mp3.
  EXPECT_EQ(started_songs(drive_.history()), (std::vector<std::string>{"one.mp3", "one.mp3", "two.mp3"}));
  EXPECT_GT(drive_.history().size(), lines_before);
  again->type("q");
  EXPECT_EQ(again->wait_exit(30s), 0);
}

TEST_F(PartyService, AKilledServiceLeavesTheSongToBeDestroyed) {
  upload("one.mp3", "30");
  upload("two.mp3", "1");
  {
    auto service = start();
    ASSERT_TRUE(wait_until_playing(*service, "one.mp3")) << service->output();
    ::kill(service->pid(), SIGKILL);
    // The status does not matter here; the wait makes sure the process is gone before the next
    // start.
    service->wait_exit(30s);
  }
  EXPECT_TRUE(fs::exists(drive_.playing() / "playing.mp3"));
  // The lock went with the service, though its player may still be ending.
  auto again = start();
  ASSERT_TRUE(wait_for_line(*again, "Ran out of Mp3's. Waiting for more...")) << again->output();
  // Unlike after an orderly stop, one.mp3 is listed once: the next start destroys it without
  // playing it and goes on to two.mp3.
  EXPECT_EQ(started_songs(drive_.history()), (std::vector<std::string>{"one.mp3", "two.mp3"}));
  EXPECT_FALSE(fs::exists(drive_.service() / "one.mp3"));
  EXPECT_EQ(journal().find("cut off by the stop"), std::string::npos) << journal();
  again->type("q");
  EXPECT_EQ(again->wait_exit(30s), 0);
}

}  // namespace
}  // namespace cuedeck::testing
