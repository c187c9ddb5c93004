// Tag field choice: ID3v2 first, ID3v1 as fallback per field, unterminated
// ID3v1 fields read to their 30 bytes only.
#include "player/decoding/song_tags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cuedeck::player {
namespace {

mpg123_string text(std::string& storage) {
  return mpg123_string{storage.data(), storage.size() + 1, storage.size() + 1};
}

TEST(ChooseSongTags, Version2WinsPerField) {
  std::string title = "T\xc3\xadtulo", artist;
  mpg123_string title2 = text(title), artist2 = text(artist);
  mpg123_id3v2 v2{};
  v2.title = &title2;
  v2.artist = &artist2;
  mpg123_id3v1 v1{};
  std::memcpy(v1.title, "Old title", 9);
  std::memcpy(v1.artist, "Bj\xf6rk", 5);

  const SongTags tags = choose_song_tags(&v1, &v2);
  EXPECT_EQ(tags.title, "T\xc3\xadtulo");
  EXPECT_EQ(tags.artist, "Bj\xc3\xb6rk");  // v2 had it empty, so v1's, from Latin-1
}

TEST(ChooseSongTags, Version1FieldsOfFullLengthAreNotOverrun) {
  mpg123_id3v1 v1{};
  std::memset(v1.title, 'x', sizeof v1.title);
  std::memset(v1.artist, 'y', sizeof v1.artist);  // no NUL anywhere in the two fields
  v1.album[0] = 'z';
  const SongTags tags = choose_song_tags(&v1, nullptr);
  EXPECT_EQ(tags.title, std::string(30, 'x'));
  EXPECT_EQ(tags.artist, std::string(30, 'y'));
}

TEST(ChooseSongTags, NoTagsOrBlankFieldsGiveNothing) {
  mpg123_id3v1 v1{};
  std::memset(v1.title, ' ', sizeof v1.title);
  EXPECT_EQ(choose_song_tags(&v1, nullptr).title, "");
  EXPECT_EQ(choose_song_tags(nullptr, nullptr).artist, "");
}

}  // namespace
}  // namespace cuedeck::player
