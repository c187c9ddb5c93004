// SongReader against the file itself: every read returns the bytes at the
// position that read(2) and lseek(2) on the plain descriptor would have;
// readers sharing one descriptor each see the file as if alone, across
// block boundaries and seeks, and leave the descriptor's own offset where
// it was.
#include "player/decoding/song_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace cuedeck::player {
namespace {

constexpr size_t kFileBytes = 3 * SongReader::kBlockBytes + 1000;

class SongReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/song-reader-XXXXXX";
    fd_ = mkstemp(pattern);
    ASSERT_GE(fd_, 0);
    unlink(pattern);
    for (size_t i = 0; i < kFileBytes; ++i) contents_ += static_cast<char>(i * 7 % 251);
    ASSERT_EQ(write(fd_, contents_.data(), contents_.size()), static_cast<ssize_t>(contents_.size()));
    ASSERT_EQ(lseek(fd_, 0, SEEK_SET), 0);
  }
  void TearDown() override { close(fd_); }

  std::string read_from(SongReader& reader, size_t bytes) {
    std::string got(bytes, '\0');
    const ssize_t n = reader.read(got.data(), bytes);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }

  int fd_ = -1;
  std::string contents_;
};

TEST_F(SongReaderTest, ReadsAndSeeksLikeTheDescriptor) {
  constexpr off_t kBlock = SongReader::kBlockBytes;
  struct Step { enum { read, seek } op; off_t amount; int whence; };
  const Step steps[] = {
      {Step::read, 4, 0},                        // a frame header
      {Step::read, 413, 0},                      // its frame
      {Step::seek, 0, SEEK_CUR},                 // where am I
      {Step::seek, -128, SEEK_END},              // the ID3v1 tag
      {Step::read, 128, 0},
      {Step::read, 10, 0},                       // at the end: nothing
      {Step::seek, 417, SEEK_SET},               // back into the first block
      {Step::read, kBlock, 0},                   // across a block boundary
      {Step::seek, -5, SEEK_CUR},                // back within the block
      {Step::read, 10, 0},
      {Step::read, 2 * kBlock + 77, 0},          // more than a block
      {Step::seek, 5, SEEK_SET},                 // far back, out of the block
      {Step::read, 1, 0},
      {Step::seek, kBlock + 3, SEEK_CUR},        // far ahead
      {Step::read, 7, 0},
      {Step::seek, static_cast<off_t>(kFileBytes) + 50, SEEK_SET},  // past the end
      {Step::read, 3, 0},
      {Step::seek, -1, SEEK_SET},                // invalid
  };
  SongReader reader(fd_);
  off_t expected_at = 0;
  int index = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.op == Step::seek) {
      off_t want = step.whence == SEEK_SET   ? step.amount
                   : step.whence == SEEK_CUR ? expected_at + step.amount
                                             : static_cast<off_t>(kFileBytes) + step.amount;
      if (want < 0) want = -1;
      const off_t got = reader.seek(step.amount, step.whence);
      EXPECT_EQ(got, want);
      if (got >= 0) expected_at = got;
    } else {
      std::string buffer(static_cast<size_t>(step.amount), '\0');
      const ssize_t got = reader.read(buffer.data(), buffer.size());
      const size_t at = std::min(static_cast<size_t>(expected_at), contents_.size());
      const std::string want = contents_.substr(at, buffer.size());
      ASSERT_EQ(got, static_cast<ssize_t>(want.size()));
      EXPECT_EQ(buffer.substr(0, want.size()), want);
      expected_at += got;
    }
  }
}

TEST_F(SongReaderTest, TwoReadersOnOneDescriptorReadApart) {
  ASSERT_EQ(lseek(fd_, 123, SEEK_SET), 123);
  SongReader a(fd_, 0), b(fd_, 0);
  std::string from_a, from_b;
  // Interleaved pieces of odd sizes, across every block boundary.
  while (from_a.size() < kFileBytes || from_b.size() < kFileBytes) {
    const std::string piece_a = read_from(a, 4099);
    const std::string piece_b = read_from(b, 65537);
    if (piece_a.empty() && piece_b.empty()) break;
    from_a += piece_a;
    from_b += piece_b;
  }
  EXPECT_TRUE(from_a == contents_);
  EXPECT_TRUE(from_b == contents_);
  EXPECT_EQ(read_from(a, 10), "");  // the end stays the end
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 123);
}

TEST_F(SongReaderTest, SeeksFromStartHereAndEnd) {
  ASSERT_EQ(lseek(fd_, 123, SEEK_SET), 123);
  SongReader reader(fd_, 0);
  const struct {
    off_t offset;
    int whence;
    off_t at;
  } seeks[] = {
      {70000, SEEK_SET, 70000}, {-5, SEEK_CUR, 69995}, {-100, SEEK_END, static_cast<off_t>(kFileBytes) - 100},
      {10, SEEK_SET, 10},       {65530, SEEK_CUR, 65540},
  };
  for (const auto& s : seeks) {
    ASSERT_EQ(reader.seek(s.offset, s.whence), s.at);
    EXPECT_TRUE(read_from(reader, 20) == contents_.substr(static_cast<size_t>(s.at), 20)) << s.at;
    reader.seek(-20, SEEK_CUR);
  }
  EXPECT_EQ(reader.seek(-1, SEEK_SET), -1);
}

// Without a start the reader begins at the descriptor's offset, as read(2) would.
TEST_F(SongReaderTest, StartsWhereTheDescriptorIs) {
  ASSERT_EQ(lseek(fd_, 123, SEEK_SET), 123);
  SongReader reader(fd_);
  EXPECT_TRUE(read_from(reader, 50) == contents_.substr(123, 50));
  EXPECT_EQ(reader.seek(0, SEEK_CUR), 173);
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 123);
}

}  // namespace
}  // namespace cuedeck::player
