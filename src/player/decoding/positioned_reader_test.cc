// PositionedReader: readers sharing one descriptor each see the file as if
// alone, across block boundaries and seeks, and leave the descriptor's own
// offset where it was.
#include "player/decoding/positioned_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace cuedeck::player {
namespace {

// Checks block-wise reading against a temporary file whose bytes are also kept in memory. The
// fixture writes a pattern three 64 KiB blocks and 1000 bytes long, so the last block is partial,
// and each test compares what its readers return with that copy.
constexpr size_t kFileBytes = 3 * 64 * 1024 + 1000;

class PositionedReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/positioned-reader-XXXXXX";
    fd_ = mkstemp(pattern);
    ASSERT_GE(fd_, 0);
    // The open descriptor keeps the file alive; it vanishes at close, even after a failed test.
    unlink(pattern);
    // The pattern repeats every 251 bytes, which does not divide 65536, so data taken from the
    // wrong block does not match.
    for (size_t i = 0; i < kFileBytes; ++i) contents_ += static_cast<char>(i * 7 % 251);
    ASSERT_EQ(write(fd_, contents_.data(), contents_.size()), static_cast<ssize_t>(contents_.size()));
    // A nonzero offset shows that readers start at 0 regardless and leave it alone.
    ASSERT_EQ(lseek(fd_, 123, SEEK_SET), 123);
  }
  void TearDown() override { close(fd_); }

  std::string read_from(PositionedReader& reader, size_t bytes) {
    std::string got(bytes, '\0');
    const ssize_t n = reader.read(got.data(), bytes);
    got.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return got;
  }

  int fd_ = -1;
  std::string contents_;
};

TEST_F(PositionedReaderTest, TwoReadersOnOneDescriptorReadApart) {
  PositionedReader a(fd_), b(fd_);
  std::string from_a, from_b;
  // Interleaved pieces of odd sizes, across every block boundary.
  while (from_a.size() < kFileBytes || from_b.size() < kFileBytes) {
    const std::string piece_a = read_from(a, 4099);
    // One byte more than a block, so a full read has to cross a boundary.
    const std::string piece_b = read_from(b, 65537);
    // Without this, readers that stop early would loop forever instead of failing the comparisons
    // below.
    if (piece_a.empty() && piece_b.empty()) break;
    from_a += piece_a;
    from_b += piece_b;
  }
  EXPECT_TRUE(from_a == contents_);
  EXPECT_TRUE(from_b == contents_);
  EXPECT_EQ(read_from(a, 10), "");  // the end stays the end
  EXPECT_EQ(lseek(fd_, 0, SEEK_CUR), 123);
}

TEST_F(PositionedReaderTest, SeeksFromStartHereAndEnd) {
  PositionedReader reader(fd_);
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
    // Steps back over the 20 bytes just read, so that the next SEEK_CUR row counts from this row's
    // position: 70000 - 5 = 69995.
    reader.seek(-20, SEEK_CUR);
  }
  EXPECT_EQ(reader.seek(-1, SEEK_SET), -1);
}

}  // namespace
}  // namespace cuedeck::player
