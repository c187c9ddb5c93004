// Moves that copy: a file with another hard link or from another file
// system, killed at random moments; the arrival a move records; appends
// cut short by a full medium.
#include "dos/move_by_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "support/temp_drive.h"
#include "support/test_song.h"

namespace cuedeck::dos {
namespace {

using testing::TempDrive;
namespace fs = std::filesystem;

FolderEntry entry_of(const fs::path& path) { return *find_entry(path.parent_path(), path.filename().native()); }

std::vector<std::string> host_names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class MoveByCopyTest : public ::testing::Test {
 protected:
  MoveByCopyTest() {
    temp_.make_folder("upload");
    temp_.make_folder("queue");
    temp_.make_folder("outside");
  }

  TempDrive temp_;
};

TEST_F(MoveByCopyTest, AFileWithAnotherLinkArrivesAsACopyThatAttribCannotReachThrough) {
  const fs::path outside = temp_.make_file("outside/ro.txt", cuedeck::testing::test_song("outside"));
  ::chmod(outside.c_str(), 0444);
  fs::create_hard_link(outside, temp_ / "upload/h.mp3");
  const Drive drive(temp_.root(), std::chrono::seconds(0));
  EXPECT_FALSE(set_read_only(drive, entry_of(temp_ / "upload/h.mp3"), false, nullptr));

  std::string why;
  ASSERT_TRUE(move_entry(entry_of(temp_ / "upload/h.mp3"), temp_ / "queue", {}, std::chrono::seconds(0),
                         nullptr, &why))
      << why;
  EXPECT_FALSE(fs::exists(temp_ / "upload/h.mp3"));
  EXPECT_EQ(fs::hard_link_count(temp_ / "queue/h.mp3"), 1u);
  EXPECT_TRUE(set_read_only(drive, entry_of(temp_ / "queue/h.mp3"), false, nullptr));
  EXPECT_EQ(TempDrive::read(temp_ / "queue/h.mp3"), cuedeck::testing::test_song("outside"));
  EXPECT_EQ(fs::status(outside).permissions() & fs::perms::all, fs::perms(0444));
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
  EXPECT_EQ(host_names_in(temp_ / "queue"), std::vector<std::string>{"h.mp3"});
}

// The copy keeps who may read the song and whether it is read-only, but
// only its owner may write it: the group bits of an upload are the upload
// folder's ACL mask, which grants the group write.
TEST_F(MoveByCopyTest, ACopyIsWritableByItsOwnerAloneAndKeepsItsReadOnlyState) {
  const struct {
    mode_t source, copy;
  } cases[] = {
      {0666, 0644}, {0664, 0644}, {0644, 0644}, {0640, 0640}, {0600, 0600},
      {0620, 0600}, {0460, 0640}, {0444, 0444}, {0400, 0400},
  };
  for (const auto& c : cases) {
    const std::string name = "m" + std::to_string(c.source) + ".mp3";
    const fs::path outside = temp_.make_file("outside/" + name, cuedeck::testing::test_song(name));
    ASSERT_EQ(::chmod(outside.c_str(), c.source), 0);
    fs::create_hard_link(outside, temp_ / "upload" / name);
    std::string why;
    ASSERT_TRUE(move_entry(entry_of(temp_ / "upload" / name), temp_ / "queue", {}, std::chrono::seconds(0),
                           nullptr, &why))
        << why;
    struct stat copy{};
    ASSERT_EQ(::stat((temp_ / "queue" / name).c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode & 07777, c.copy) << std::oct << c.source;
    EXPECT_EQ(copy.st_nlink, 1u) << std::oct << c.source;
    EXPECT_EQ(TempDrive::read(temp_ / "queue" / name), cuedeck::testing::test_song(name));
  }
}

// Moved one by one, newest first, the files still list in the order in
// which they reached the first folder.
TEST_F(MoveByCopyTest, AMoveKeepsTheArrivalOfTheFolderItCameFrom) {
  for (const char* name : {"zz.mp3", "mm.mp3", "aa.mp3"}) temp_.make_file(std::string("upload/") + name, name);
  std::vector<FolderEntry> arrived = list_folder(temp_ / "upload");
  ASSERT_EQ(arrived.size(), 3u);
  for (auto it = arrived.rbegin(); it != arrived.rend(); ++it) {
    ASSERT_TRUE(move_entry(*it, temp_ / "queue", {}, std::chrono::seconds(0), nullptr, nullptr));
  }
  std::vector<std::string> order;
  for (const auto& entry : list_folder(temp_ / "queue")) order.push_back(entry.dos_name);
  EXPECT_EQ(order, (std::vector<std::string>{"zz.mp3", "mm.mp3", "aa.mp3"}));
  // A later arrival straight into the folder queues behind them.
  temp_.make_file("queue/direct.mp3", "d");
  EXPECT_EQ(list_folder(temp_ / "queue").back().dos_name, "direct.mp3");
}

// A read-only song keeps its place too, for a mover that is not root (root
// may set attributes on any file): run as another user in a child.
TEST_F(MoveByCopyTest, AReadOnlyFileKeepsItsArrivalForAnOrdinaryUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const uid_t nobody = 65534;
  for (const char* folder : {"", "upload", "queue"}) ::chown((temp_ / folder).c_str(), nobody, nobody);
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    TempDrive& temp = temp_;
    for (const char* name : {"zz.mp3", "mm.mp3", "aa.mp3"}) {
      ::chmod(temp.make_file(std::string("upload/") + name, name).c_str(), 0444);
    }
    std::vector<FolderEntry> arrived = list_folder(temp / "upload");
    for (auto it = arrived.rbegin(); it != arrived.rend(); ++it) {
      if (!move_entry(*it, temp / "queue", {}, std::chrono::seconds(0), nullptr, nullptr)) ::_exit(2);
    }
    std::string order;
    for (const auto& entry : list_folder(temp / "queue")) order += entry.dos_name + " ";
    ::_exit(order == "zz.mp3 mm.mp3 aa.mp3 " ? 0 : 1);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong order, 2: not moved, 3: could not become nobody";
}

TEST_F(MoveByCopyTest, LeftoversAreHiddenFromListings) {
  temp_.make_file("queue/.cuedeck-partial.x.mp3", "half");
  temp_.make_file("queue/song.mp3", "whole");
  ASSERT_EQ(list_folder(temp_ / "queue").size(), 1u);
  EXPECT_FALSE(find_entry(temp_ / "queue", ".cuedeck-partial.x.mp3"));
  finish_interrupted_moves(temp_ / "queue");
  EXPECT_EQ(host_names_in(temp_ / "queue"), std::vector<std::string>{"song.mp3"});
}

// The copy is killed at moments spread over its whole length; after the
// clean-up each song is at its source or at its destination, exactly once
// and whole.
TEST_F(MoveByCopyTest, KilledAtAnyMomentASongIsInOnePlaceOnceAndWhole) {
  const std::string content = cuedeck::testing::test_song(std::string(3 << 20, 'x'));
  const fs::path source = temp_ / "upload/song.mp3";
  // Without a kill time the child runs to its end.
  auto move_in_child = [&](std::optional<std::chrono::microseconds> kill_after) {
    temp_.make_file("upload/song.mp3", content);
    fs::create_hard_link(source, temp_ / "outside/link");  // forces the copy
    const pid_t child = ::fork();
    if (child == 0) {
      ::_exit(move_entry(entry_of(source), temp_ / "queue", {}, std::chrono::seconds(0), nullptr, nullptr)
                  ? 0
                  : 1);
    }
    if (kill_after) {
      std::this_thread::sleep_for(*kill_after);
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    fs::remove(temp_ / "outside/link");
  };
  const auto started = std::chrono::steady_clock::now();
  move_in_child(std::nullopt);  // how long a whole copy takes
  const auto whole_copy = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  fs::remove(temp_ / "queue/song.mp3");

  std::mt19937 random(12345);
  int at_source = 0, at_destination = 0;
  for (int round = 0; round < 40; ++round) {
    std::uniform_int_distribution<long> delay(0, whole_copy.count() * 12 / 10);
    move_in_child(std::chrono::microseconds(delay(random)));
    finish_interrupted_moves(temp_ / "queue");
    const bool here = fs::exists(source), there = fs::exists(temp_ / "queue/song.mp3");
    ASSERT_NE(here, there) << "round " << round;
    EXPECT_EQ(TempDrive::read(here ? source : temp_ / "queue/song.mp3"), content) << "round " << round;
    EXPECT_EQ(host_names_in(temp_ / "queue").size(), there ? 1u : 0u) << "round " << round;
    (here ? at_source : at_destination)++;
    fs::remove(here ? source : temp_ / "queue/song.mp3");
  }
  // The kills fell both before and after the copy's point of no return.
  EXPECT_GT(at_source, 0);
  EXPECT_GT(at_destination, 0);
}

// A full medium (here a file size limit) cuts a line short: the part that
// was written is taken back.
TEST_F(MoveByCopyTest, AHistoryLineIsAppendedWholeOrNotAtAll) {
  const fs::path log = temp_.make_file("log.txt", "first line\r\n");
  const Drive drive(temp_.root(), std::chrono::seconds(0));
  testing::WorkingDirectory cwd(temp_.root());
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(fs::file_size(log) + 5), RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    const bool appended = append_line(drive, "log.txt", "a line that does not fit", &error);
    ::_exit(appended ? 1 : error.empty() ? 2 : 0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(TempDrive::read(log), "first line\r\n");
  ASSERT_TRUE(append_line(drive, "log.txt", "next", nullptr));
  EXPECT_EQ(TempDrive::read(log), "first line\r\nnext\r\n");
}

}  // namespace
}  // namespace cuedeck::dos
