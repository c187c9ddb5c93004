// SongReader on a file that may still be being written: it waits at the end
// of a young file for what the writer appends, ends a settled file at once,
// and gives the wait up when a stop is requested.
#include "player/decoding/growing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "player/decoding/song_reader.h"

namespace cuedeck::player {
namespace {

using namespace std::chrono_literals;

std::string pattern_bytes(size_t count, int seed) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) % 251);
  return bytes;
}

class GrowingFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/growing-song-XXXXXX";
    fd_ = mkstemp(pattern);
    ASSERT_GE(fd_, 0);
    unlink(pattern);
    append(first_);
  }
  void TearDown() override { close(fd_); }

  // As the uploader writes: at the end, without moving the reader's offset.
  void append(const std::string& bytes) {
    struct stat info {};
    ASSERT_EQ(fstat(fd_, &info), 0);
    const off_t end = info.st_size;
    ASSERT_EQ(pwrite(fd_, bytes.data(), bytes.size(), end), static_cast<ssize_t>(bytes.size()));
  }

  // Dates the last change `age` back from now (a negative age: ahead).
  void date_change(std::chrono::seconds age) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    now.tv_sec -= static_cast<time_t>(age.count());
    const timespec times[2] = {now, now};
    ASSERT_EQ(futimens(fd_, times), 0);
  }

  std::string read_to_end(const SettleWait& at_end) {
    lseek(fd_, 0, SEEK_SET);
    SongReader reader(fd_, at_end);
    std::string all;
    char piece[4096];
    for (ssize_t got; (got = reader.read(piece, sizeof piece)) > 0;) all.append(piece, static_cast<size_t>(got));
    return all;
  }

  int fd_ = -1;
  // More than a block, so the end falls inside the reader's second block.
  const std::string first_ = pattern_bytes(SongReader::kBlockBytes + 5000, 1);
  const std::string rest_ = pattern_bytes(SongReader::kBlockBytes / 2, 2);
};

TEST_F(GrowingFileTest, YoungFileIsReadOnAsTheWriterAppends) {
  std::promise<void> reader_waits;
  int polls = 0;
  const SettleWait at_end{3s, [&] {
                            if (polls++ == 0) reader_waits.set_value();
                            return false;
                          }};
  std::thread writer([&, started = reader_waits.get_future()] {
    started.wait();
    // A pause of several polls: the reader must keep waiting through it.
    std::this_thread::sleep_for(3 * kGrowthPollInterval);
    append(rest_);
  });
  const std::string read = read_to_end(at_end);
  if (polls == 0) reader_waits.set_value();  // it never waited: let the writer go
  writer.join();
  EXPECT_GT(polls, 0);
  EXPECT_EQ(read.size(), first_.size() + rest_.size());
  EXPECT_TRUE(read == first_ + rest_);
}

TEST_F(GrowingFileTest, EndsAtOnceWhenNothingMoreCanCome) {
  struct Case {
    const char* what;
    std::chrono::seconds changed_ago;
    std::chrono::seconds settle_time;
  };
  const Case cases[] = {
      {"settled long ago", 3600s, 2s},
      {"dated far ahead on purpose", -3600s, 2s},
      {"no settle time", 0s, 0s},
  };
  for (const Case& c : cases) {
    date_change(c.changed_ago);
    int polls = 0;
    const std::string read = read_to_end(SettleWait{c.settle_time, [&] { return ++polls, false; }});
    EXPECT_EQ(polls, 0) << c.what;
    EXPECT_TRUE(read == first_) << c.what;
  }
}

// A young file whose writer has closed it, left alone past the moment: the
// lease shows that nothing more can come, so the song ends at its end
// instead of waiting out the settle time.
TEST(GrowingFileWithoutWriter, EndsAtOnceOnceTheWriterHasGone) {
  char pattern[] = "/tmp/growing-song-XXXXXX";
  const int writer = mkstemp(pattern);
  ASSERT_GE(writer, 0);
  const std::string song = pattern_bytes(SongReader::kBlockBytes + 5000, 3);
  ASSERT_EQ(write(writer, song.data(), song.size()), static_cast<ssize_t>(song.size()));
  close(writer);
  const int reader_fd = open(pattern, O_RDONLY | O_CLOEXEC);
  unlink(pattern);
  ASSERT_GE(reader_fd, 0);
  // Last written a second ago: past the moment, within the settle time.
  timespec written{};
  clock_gettime(CLOCK_REALTIME, &written);
  written.tv_sec -= 1;
  const timespec times[2] = {written, written};
  ASSERT_EQ(futimens(reader_fd, times), 0);
  int polls = 0;
  SongReader reader(reader_fd, SettleWait{30s, [&] { return ++polls, false; }});
  std::string all;
  char piece[4096];
  for (ssize_t got; (got = reader.read(piece, sizeof piece)) > 0;) all.append(piece, static_cast<size_t>(got));
  close(reader_fd);
  EXPECT_EQ(polls, 0);
  EXPECT_TRUE(all == song);
}

TEST_F(GrowingFileTest, StopRequestEndsTheWait) {
  int polls = 0;
  // Far beyond the test: only a stop can end this wait in time.
  const std::string read = read_to_end(SettleWait{30s, [&] { return ++polls, true; }});
  // One look for each of the reads that met the end (the short last read and
  // the empty one), and no waiting.
  EXPECT_LE(polls, 2);
  EXPECT_TRUE(read == first_);
}

}  // namespace
}  // namespace cuedeck::player
