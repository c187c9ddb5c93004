// SongReader against the file itself: every read returns the bytes at the
// position that read(2) and lseek(2) on the plain descriptor would have.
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

}  // namespace
}  // namespace cuedeck::player
