// The test songs: whole songs pass, and every kind of damage is told
// apart from them.
#include "support/crash/crash_song.h"

#include <gtest/gtest.h>

namespace cuedeck::testing {
namespace {

TEST(CrashSong, WholeSongPassesWithItsId) {
  // The expected id is the first argument given to song_content, so a pass proves that the id
  // survives the trip through the content.
  const SongCheck check = check_song(song_content(42, 70'000));
  EXPECT_EQ(check.state, SongState::whole);
  EXPECT_EQ(check.id, 42);
}

TEST(CrashSong, CutBodyIsTruncated) {
  const std::string song = song_content(7, 1000);
  // Dropping only the last byte leaves the header whole, so the id must still be read.
  const SongCheck check = check_song(song.substr(0, song.size() - 1));
  EXPECT_EQ(check.state, SongState::truncated);
  EXPECT_EQ(check.id, 7);
}

TEST(CrashSong, AnotherSongsBodyOrExtraBytesAreCorrupt) {
  const std::string one = song_content(1, 500);
  const std::string two = song_content(2, 500);
  // The header runs up to and including the first newline. Both songs are asked for with 500, so
  // the splice can't be told by its length.
  const std::size_t header = one.find('\n') + 1;
  EXPECT_EQ(check_song(one.substr(0, header) + two.substr(header)).state, SongState::corrupt);
  EXPECT_EQ(check_song(one + "x").state, SongState::corrupt);
}

TEST(CrashSong, EmptyOrCutHeaderIsGarbled) {
  EXPECT_EQ(check_song("").state, SongState::garbled);
  EXPECT_EQ(check_song(song_content(3, 10).substr(0, 20)).state, SongState::garbled);
  EXPECT_FALSE(check_song("ID3 real mp3 data").id);
}

TEST(CrashSong, HeaderAloneGivesTheId) {
  // The first 96 bytes must be enough, without the 100'000 asked for.
  EXPECT_EQ(song_id_from_header(song_content(9, 100'000).substr(0, 96)), 9);
  EXPECT_FALSE(song_id_from_header("nothing"));
}

}  // namespace
}  // namespace cuedeck::testing
