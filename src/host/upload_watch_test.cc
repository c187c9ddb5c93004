// The upload watch on a real folder: a song closed there ends the wait
// once its moment is up, a renamed-in old one at once; other names, a
// hidden one and a file still open wake nothing; without inotify the wait
// is the keyboard's alone.
#include "host/upload_watch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/unique_fd.h"
#include "console/terminal_keyboard.h"
#include "dos/settle_rule.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int no_stop_fd() { return -1; }

class UploadWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/cuedeck-upload-watch-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
  }
  void TearDown() override { fs::remove_all(folder_); }

  UploadWatchOptions options(bool use_inotify = true) {
    return UploadWatchOptions{folder_, std::chrono::seconds(2), use_inotify, std::chrono::hours(1)};
  }
  void write(const fs::path& path) { std::ofstream(path) << "song"; }
  static void age(const fs::path& path) {
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), old, 0);
  }

  fs::path folder_;
  HeadlessKeyboard keys_{&no_stop_fd};
};

TEST_F(UploadWatchTest, ASongClosedEndsTheWaitOnceItsMomentIsUp) {
  InotifyUploadWatch watch(keys_, options());
  ASSERT_TRUE(watch.watching());
  EXPECT_EQ(watch.idle_pass_length(), std::chrono::hours(1));
  EXPECT_FALSE(watch.wait_for_key_or_upload(1ms));

  write(folder_ / "Song.MP3");
  const auto start = std::chrono::steady_clock::now();
  // An hour's wait that only the upload can end.
  EXPECT_TRUE(watch.wait_for_key_or_upload(std::chrono::hours(1)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, dos::kSettleMoment - 10ms);
  // Told once.
  EXPECT_FALSE(watch.wait_for_key_or_upload(1ms));
}

TEST_F(UploadWatchTest, AnOldSongRenamedInEndsTheWaitAtOnce) {
  InotifyUploadWatch watch(keys_, options());
  const fs::path outside = folder_.string() + "-outside";
  write(outside);
  age(outside);
  fs::rename(outside, folder_ / "old.mp3");
  EXPECT_TRUE(watch.wait_for_key_or_upload(std::chrono::hours(1)));
}

TEST_F(UploadWatchTest, WhatTheIntakeWouldNotTakeWakesNothing) {
  InotifyUploadWatch watch(keys_, options());
  write(folder_ / "notes.txt");
  write(folder_ / ".cuedeck-partial.song.mp3");
  write(folder_ / "mp3");
  // Open for writing and not closed yet.
  UniqueFd open_one(::open((folder_ / "open.mp3").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  ASSERT_TRUE(open_one.valid());
  EXPECT_FALSE(watch.wait_for_key_or_upload(300ms));
}

TEST_F(UploadWatchTest, TheCycleHeadWaitsOutTheMomentOfASongJustClosed) {
  InotifyUploadWatch watch(keys_, options());
  write(folder_ / "song.mp3");
  const auto start = std::chrono::steady_clock::now();
  watch.let_landing_uploads_settle();
  EXPECT_GE(std::chrono::steady_clock::now() - start, dos::kSettleMoment - 10ms);
  // The intake after it takes the song: the pass is not ended for it again.
  EXPECT_FALSE(watch.wait_for_key_or_upload(1ms));
}

TEST_F(UploadWatchTest, WithoutInotifyTheTimerAloneFindsUploads) {
  InotifyUploadWatch watch(keys_, options(false));
  EXPECT_FALSE(watch.watching());
  EXPECT_EQ(watch.idle_pass_length(), kTimedIdlePass);
  write(folder_ / "song.mp3");
  EXPECT_FALSE(watch.wait_for_key_or_upload(300ms));
  watch.let_landing_uploads_settle();
}

TEST_F(UploadWatchTest, AFolderThatGoesAwayFallsBackToTheTimer) {
  InotifyUploadWatch watch(keys_, options());
  fs::remove_all(folder_);
  EXPECT_FALSE(watch.wait_for_key_or_upload(200ms));
  EXPECT_FALSE(watch.watching());
  EXPECT_EQ(watch.idle_pass_length(), kTimedIdlePass);
}

}  // namespace
}  // namespace cuedeck
