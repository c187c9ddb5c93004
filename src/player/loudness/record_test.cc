// The loudness record: its text names the file it was measured on, and
// nothing else is believed: another file's record, a changed file, an
// altered or cut record, a record where others may write, a forged one.
#include "player/loudness/record.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "base/fnv_hash.h"
#include "base/unique_fd.h"
#include "dos/move_by_copy.h"
#include "player/loudness/song_level.h"
#include "support/loudness_songs.h"

namespace cuedeck::player {
namespace {

namespace fs = std::filesystem;

const SongStamp kStamp{2049, 1234567, 4000000, 1700000000123456789};
const LoudnessMeasure kMeasure{-23.25, -3.5};

TEST(LoudnessRecord, ReadBackOnlyForTheSameFileAsMeasured) {
  const std::string record = encode_loudness_record(kStamp, kMeasure);
  const auto back = decode_loudness_record(record, kStamp);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->integrated_lufs, -23.25);
  EXPECT_DOUBLE_EQ(back->true_peak_dbtp, -3.5);
  const auto bound = decode_loudness_record(encode_loudness_record(kStamp, {-23.25, -3.5, true, false}), kStamp);
  ASSERT_TRUE(bound);
  EXPECT_FALSE(bound->peak_exact);
  EXPECT_TRUE(back->peak_exact);
  const auto unmeasurable = decode_loudness_record(encode_loudness_record(kStamp, {-HUGE_VAL, -HUGE_VAL}), kStamp);
  ASSERT_TRUE(unmeasurable);
  EXPECT_FALSE(std::isfinite(unmeasurable->integrated_lufs));

  const struct {
    const char* what;
    SongStamp now;
  } others[] = {
      {"another device", {2050, 1234567, 4000000, 1700000000123456789}},
      {"another inode (a song replaced under its name)", {2049, 1234568, 4000000, 1700000000123456789}},
      {"grown", {2049, 1234567, 4000001, 1700000000123456789}},
      {"written since", {2049, 1234567, 4000000, 1700000000123456790}},
      {"rewritten in place, its size and time put back", {2049, 1234567, 4000000, 1700000000123456789, 1}},
  };
  for (const auto& other : others) EXPECT_FALSE(decode_loudness_record(record, other.now)) << other.what;
}

TEST(LoudnessRecord, AnAlteredOrCutRecordIsNotBelieved) {
  const std::string record = encode_loudness_record(kStamp, kMeasure);
  std::string louder = record;
  louder.replace(louder.find("-23.25"), 3, "-43");  // same length, checksum of the old text
  std::string other_version = record;
  other_version.replace(0, 10, "loudness-1");  // the layout before the content digest
  const std::string cases[] = {
      "", record.substr(0, record.size() - 1), record.substr(0, record.size() / 2), record + " ", " " + record,
      louder, other_version, "loudness-2 2049 1234567 4000000 1700000000123456789 0 -43 -3.5 0000000000000000",
  };
  for (const auto& text : cases) EXPECT_FALSE(decode_loudness_record(text, kStamp)) << text;
  // A record of the layout before the peak's kind, checksum and all: its
  // peak may have been a bound read as exact, so it is measured afresh.
  const std::string body = "loudness-2 2049 1234567 4000000 1700000000123456789 0 -23.250000 -3.500000";
  char checksum[17];
  std::snprintf(checksum, sizeof checksum, "%016llx", static_cast<unsigned long long>(fnv1a_64(body)));
  EXPECT_FALSE(decode_loudness_record(body + " " + checksum, kStamp));
}

TEST(LoudnessRecord, BelievedOnlyWhereNoOneElseCanHaveWrittenIt) {
  struct stat file {}, folder {};
  file.st_mode = S_IFREG | 0644;
  file.st_uid = ::geteuid();
  file.st_nlink = 1;
  folder.st_mode = S_IFDIR | 0755;
  folder.st_uid = ::geteuid();
  EXPECT_TRUE(record_can_be_believed(file, folder));
  const auto with = [](struct stat info, auto change) { return change(info), info; };
  const struct {
    const char* what;
    struct stat file, folder;
  } refused[] = {
      {"another owner's file", with(file, [](struct stat& s) { s.st_uid += 1; }), folder},
      {"a second hard link", with(file, [](struct stat& s) { s.st_nlink = 2; }), folder},
      {"a file its group may write", with(file, [](struct stat& s) { s.st_mode |= S_IWGRP; }), folder},
      {"a file anyone may write", with(file, [](struct stat& s) { s.st_mode |= S_IWOTH; }), folder},
      {"a link", with(file, [](struct stat& s) { s.st_mode = S_IFLNK | 0777; }), folder},
      {"a folder its group may write", file, with(folder, [](struct stat& s) { s.st_mode |= S_IWGRP; })},
      {"an upload folder", file, with(folder, [](struct stat& s) { s.st_mode = S_IFDIR | 0777; })},
      {"another owner's folder", file, with(folder, [](struct stat& s) { s.st_uid += 1; })},
  };
  for (const auto& c : refused) EXPECT_FALSE(record_can_be_believed(c.file, c.folder)) << c.what;
}

class StoredRecordTest : public ::testing::Test {
 protected:
  StoredRecordTest() {
    std::string pattern = (fs::temp_directory_path() / "cuedeck-record-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    ::chmod(dir_.c_str(), 0755);
    song_ = dir_ / "song.mp3";
    EXPECT_TRUE(testing::make_tone(song_, testing::tones(3, 0.5)));  // about -6 LUFS
    fd_ = UniqueFd(::open(song_.c_str(), O_RDONLY | O_CLOEXEC));
    ::fstat(fd_.get(), &info_);
  }
  ~StoredRecordTest() override { fs::remove_all(dir_); }

  void set_record(const std::string& text) {
    ASSERT_EQ(::fsetxattr(fd_.get(), dos::kLoudnessAttribute, text.data(), text.size(), 0), 0)
        << "user extended attributes are needed here";
  }

  fs::path dir_, song_;
  UniqueFd fd_;
  struct stat info_ {};
};

TEST_F(StoredRecordTest, TheRecordKeptIsReadBackAndSparesTheMeasuring) {
  ASSERT_TRUE(write_loudness_record(fd_.get(), stamp_of(fd_.get(), info_), kMeasure));
  const auto back = read_loudness_record(fd_.get(), song_);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->integrated_lufs, kMeasure.integrated_lufs);
  const SongLevel level = level_of_song(fd_.get(), song_, -16, {});
  EXPECT_FALSE(level.measured_now);
  // 7.25 dB to the target, held at 2.0 by the recorded peak.
  EXPECT_NEAR(20 * std::log10(level.factor), -1 - kPeakMarginDb - kMeasure.true_peak_dbtp, 1e-9);
}

// A peak recorded only as a bound serves a target where it holds the gain
// back nowhere; where it would, the song is measured again.
TEST_F(StoredRecordTest, APeakKeptAsABoundIsBelievedOnlyWhereItHoldsNothingBack) {
  const struct {
    const char* what;
    LoudnessMeasure recorded;
    bool measured_now;
  } cases[] = {
      {"lowered: the bound far under the ceiling", {-6, -5, true, false}, false},
      {"raised to the ceiling by the bound", {-30, -6, true, false}, true},
      {"raised to the ceiling by an exact peak", {-30, -6, true, true}, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_loudness_record(fd_.get(), stamp_of(fd_.get(), info_), c.recorded)) << c.what;
    EXPECT_EQ(level_of_song(fd_.get(), song_, -16, {}).measured_now, c.measured_now) << c.what;
  }
}

// Records an uploader could have made: each claims the song is very quiet,
// which would raise it far past the target. The song is measured instead.
TEST_F(StoredRecordTest, AForgedRecordIsIgnoredAndTheSongMeasured) {
  SongStamp other_inode = stamp_of(fd_.get(), info_);
  other_inode.inode += 1;
  const std::string forgeries[] = {
      encode_loudness_record(other_inode, {-60, -40}),
      encode_loudness_record(stamp_of(fd_.get(), info_), {-60, -40}).replace(0, 1, "L"),
      "-60 -40",
  };
  for (const auto& forged : forgeries) {
    set_record(forged);
    EXPECT_FALSE(read_loudness_record(fd_.get(), song_)) << forged;
    const SongLevel level = level_of_song(fd_.get(), song_, -16, {});
    EXPECT_TRUE(level.measured_now) << forged;
    EXPECT_LT(level.factor, 0.5) << forged;  // the loud song is lowered, about 10 dB
  }
  // A true record on a file in a folder others may write is the uploader's
  // word too.
  ASSERT_TRUE(write_loudness_record(fd_.get(), stamp_of(fd_.get(), info_), {-60, -40}));
  ::chmod(dir_.c_str(), 0777);
  EXPECT_FALSE(read_loudness_record(fd_.get(), song_));
}

TEST_F(StoredRecordTest, AFileChangedSinceMeasuringGetsNoRecord) {
  SongStamp before = stamp_of(fd_.get(), info_);
  std::ofstream(song_, std::ios::binary | std::ios::app) << "more";
  EXPECT_FALSE(write_loudness_record(fd_.get(), before, kMeasure));
  char probe[8];
  EXPECT_LT(::fgetxattr(fd_.get(), dos::kLoudnessAttribute, probe, sizeof probe), 0);
}

// A rewrite in place that puts the size and the modification time back (as
// `touch -r` or a careful writer can) still changes the content: the record
// of the quiet song must not level the loud one.
TEST_F(StoredRecordTest, ARewriteInPlaceWithSizeAndTimePutBackIsMeasuredAfresh) {
  const fs::path quiet = dir_ / "quiet.mp3";
  ASSERT_TRUE(testing::make_tone(quiet, testing::tones(3, 0.02)));  // about -34 LUFS
  const std::string loud_bytes = [&] {
    std::ifstream in(song_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // The quiet song in the loud one's file, measured and recorded.
  {
    std::ifstream in(quiet, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    bytes.resize(loud_bytes.size(), '\0');
    std::ofstream(song_, std::ios::binary | std::ios::in) << bytes;
  }
  struct stat rewritten {};
  ASSERT_EQ(::fstat(fd_.get(), &rewritten), 0);
  const SongLevel quiet_level = level_of_song(fd_.get(), song_, -16, {});
  ASSERT_TRUE(quiet_level.measured_now);
  ASSERT_TRUE(read_loudness_record(fd_.get(), song_)) << "recorded";
  EXPECT_GT(quiet_level.factor, 2.0);  // raised

  // The loud song written back over it, same size, its time put back.
  std::ofstream(song_, std::ios::binary | std::ios::in) << loud_bytes;
  const struct timespec times[2] = {rewritten.st_atim, rewritten.st_mtim};
  ASSERT_EQ(::futimens(fd_.get(), times), 0);
  struct stat now {};
  ASSERT_EQ(::fstat(fd_.get(), &now), 0);
  ASSERT_EQ(now.st_size, rewritten.st_size);
  ASSERT_EQ(now.st_mtim.tv_nsec, rewritten.st_mtim.tv_nsec);
  ASSERT_EQ(now.st_mtim.tv_sec, rewritten.st_mtim.tv_sec);

  EXPECT_FALSE(read_loudness_record(fd_.get(), song_));
  const SongLevel loud_level = level_of_song(fd_.get(), song_, -16, {});
  EXPECT_TRUE(loud_level.measured_now);
  EXPECT_LT(loud_level.factor, 0.5);  // lowered, as a loud song is
}

}  // namespace
}  // namespace cuedeck::player
