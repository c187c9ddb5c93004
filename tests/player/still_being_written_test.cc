// A song that reaches the player while its uploader is still writing it: the
// player waits at the end of the data while the uploader holds the file open
// for writing, decodes all that is appended, still stops at once on a
// signal, and ends a file that has long settled without waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

Outcome decode(const std::filesystem::path& song, const std::filesystem::path& wav, const char* settle_seconds) {
  PlayerRun run;
  run.args = {song.string()};
  run.env["CUEDECK_AUDIO"] = "wav:" + wav.string();
  run.env["CUEDECK_SETTLE_SECONDS"] = settle_seconds;
  return run_player(run);
}

// An uploader's open descriptor: while it is open the file is still being
// written, however long the uploader pauses.
class OpenWriter {
 public:
  explicit OpenWriter(const std::filesystem::path& file) : fd_(open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)) {}
  OpenWriter(const OpenWriter&) = delete;
  OpenWriter& operator=(const OpenWriter&) = delete;
  ~OpenWriter() { finish(); }
  bool is_open() const { return fd_ >= 0; }
  void append(const std::string& bytes) {
    EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void finish() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

void date_back(const std::filesystem::path& file, std::chrono::seconds age) {
  timespec then{};
  clock_gettime(CLOCK_REALTIME, &then);
  then.tv_sec -= static_cast<time_t>(age.count());
  const timespec times[2] = {then, then};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(StillBeingWritten, TheRestArrivingDuringTheWaitIsPlayed) {
  SongFixtures songs;
  const auto whole = songs.tone("whole.mp3", 4);
  ASSERT_EQ(decode(whole, songs.dir() / "whole.wav", "0").exit_code(), 0);
  const long whole_frames = read_wav(songs.dir() / "whole.wav").frames();

  const std::string bytes = read_bytes(whole);
  const auto growing = songs.write("growing.mp3", bytes.substr(0, bytes.size() / 2));
  OpenWriter uploader(growing);
  ASSERT_TRUE(uploader.is_open());
  // The player decodes the first half far faster than this pause, then
  // waits, since the uploader still holds the file open.
  std::thread writer([&] {
    std::this_thread::sleep_for(1s);
    uploader.append(bytes.substr(bytes.size() / 2));
    uploader.finish();
  });
  const Outcome outcome = decode(growing, songs.dir() / "growing.wav", "4");
  writer.join();
  ASSERT_EQ(outcome.exit_code(), 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(read_wav(songs.dir() / "growing.wav").frames(), whole_frames);
}

TEST(StillBeingWritten, StopSignalEndsTheWaitAtOnce) {
  SongFixtures songs;
  const std::string bytes = read_bytes(songs.tone("whole.mp3", 2));
  const auto growing = songs.write("growing.mp3", bytes.substr(0, bytes.size() / 2));
  OpenWriter uploader(growing);
  ASSERT_TRUE(uploader.is_open());
  for (int signal_number : {SIGTERM, SIGINT}) {
    PlayerRun run;
    run.args = {growing.string()};
    run.env["CUEDECK_AUDIO"] = "null";
    run.env["CUEDECK_SETTLE_SECONDS"] = "600";
    run.signal = signal_number;
    run.signal_after = 1s;
    const Outcome outcome = run_player(run);
    // A wait deaf to the stop would be ended by the player's watchdog,
    // which exits with a status instead of dying of the signal.
    EXPECT_EQ(outcome.term_signal(), signal_number) << "exit " << outcome.exit_code() << ": " << outcome.err;
    EXPECT_FALSE(outcome.hung);
  }
}

TEST(StillBeingWritten, SettledFileEndsWithoutWaiting) {
  SongFixtures songs;
  const std::string bytes = read_bytes(songs.tone("whole.mp3", 4));
  const auto half = songs.write("half.mp3", bytes.substr(0, bytes.size() / 2));
  date_back(half, 1h);
  const Outcome outcome = decode(half, songs.dir() / "half.wav", "30");
  EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
  // Waiting out the settle time from the end of the data would take 30 s.
  EXPECT_LT(outcome.seconds, 30.0);
  EXPECT_GT(read_wav(songs.dir() / "half.wav").frames(), 0);
}

}  // namespace
}  // namespace cuedeck::testing
