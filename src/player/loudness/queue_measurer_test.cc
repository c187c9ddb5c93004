// The songs behind the one playing: which are measured, in what order, and
// that each gets a record to be believed while the queue's order stays.
#include "player/loudness/queue_measurer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/unique_fd.h"
#include "dos/folder_listing.h"
#include "dos/move_by_copy.h"
#include "player/loudness/record.h"
#include "support/loudness_songs.h"

namespace cuedeck::player {
namespace {

namespace fs = std::filesystem;

class QueueMeasurerTest : public ::testing::Test {
 protected:
  QueueMeasurerTest() {
    std::string pattern = (fs::temp_directory_path() / "cuedeck-queue-XXXXXX").string();
    queue_ = ::mkdtemp(pattern.data());
    ::chmod(queue_.c_str(), 0755);
  }
  ~QueueMeasurerTest() override { fs::remove_all(queue_); }

  fs::path song(const std::string& name, std::optional<std::int64_t> arrival) {
    const fs::path path = queue_ / name;
    EXPECT_TRUE(testing::make_tone(path, testing::tones(1, 0.3)));
    ::chmod(path.c_str(), 0644);
    if (arrival) {
      const std::string value = std::to_string(*arrival);
      EXPECT_EQ(::lsetxattr(path.c_str(), dos::kArrivalAttribute, value.data(), value.size(), 0), 0)
          << "user extended attributes are needed here";
    }
    return path;
  }
  static std::optional<LoudnessMeasure> record_of(const fs::path& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return read_loudness_record(fd.get(), path);
  }
  static std::string arrival_of(const fs::path& path) {
    char text[32];
    const ssize_t length = ::lgetxattr(path.c_str(), dos::kArrivalAttribute, text, sizeof text);
    return length < 0 ? "" : std::string(text, static_cast<size_t>(length));
  }

  fs::path queue_;
};

TEST_F(QueueMeasurerTest, SongsInTheOrderTheyWillPlayAndOnlyThoseThatCanKeepARecord) {
  const fs::path c = song("c.mp3", 100), a = song("a.mp3", 300), b = song("B.MP3", 200);
  song("other.txt", 50);
  song(".cuedeck-partial.d.mp3", 60);                    // a copy on its way in
  ::chmod(song("shared.mp3", 70).c_str(), 0664);          // its group may write it
  ::link(song("linked.mp3", 80).c_str(), (queue_ / "second-link").c_str());
  ::symlink(a.c_str(), (queue_ / "link.mp3").c_str());
  EXPECT_EQ(songs_to_measure(queue_), (std::vector<fs::path>{c, b, a}));
  ::chmod(queue_.c_str(), 0775);  // a folder others may write: none
  EXPECT_EQ(songs_to_measure(queue_), std::vector<fs::path>{});
}

TEST_F(QueueMeasurerTest, EachQueuedSongGetsARecordAndKeepsItsPlace) {
  const fs::path first = song("first.mp3", 100);
  const fs::path unstamped = song("unstamped.mp3", std::nullopt);
  struct stat before {};
  ::lstat(unstamped.c_str(), &before);
  const std::int64_t changed = static_cast<std::int64_t>(before.st_ctim.tv_sec) * 1000000000 + before.st_ctim.tv_nsec;
  {
    QueueMeasurer measurer(queue_, -16);
    // Waits for the work to be done, however slowly a busy machine does it.
    for (int i = 0; i < 600 && measurer.measured() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(measurer.measured(), 2);
  }
  for (const fs::path& path : {first, unstamped}) {
    const auto record = record_of(path);
    ASSERT_TRUE(record) << path;
    EXPECT_NEAR(record->integrated_lufs, 20 * std::log10(0.3), 0.5) << path;
  }
  // Writing the record changed the file's change time, by which a song
  // without a recorded arrival queued: its arrival was kept first.
  EXPECT_EQ(arrival_of(unstamped), std::to_string(changed));
  EXPECT_EQ(songs_to_measure(queue_), (std::vector<fs::path>{first, unstamped}));
}

TEST_F(QueueMeasurerTest, AStopLeavesNoHalfRecord) {
  const fs::path long_song = queue_ / "long.mp3";
  ASSERT_TRUE(testing::make_tone(long_song, testing::tones(120, 0.3)));
  { QueueMeasurer measurer(queue_, -16); }  // stopped at once, mid-measurement or before
  char probe[8];
  EXPECT_LT(::lgetxattr(long_song.c_str(), dos::kLoudnessAttribute, probe, sizeof probe), 0);
}

}  // namespace
}  // namespace cuedeck::player
