// Title and artist of a song from its ID3 tags: ID3v2 when it has the field,
// ID3v1 otherwise.
#pragma once

#include <mpg123.h>

#include <string>

namespace cuedeck::player {

struct SongTags {
  std::string title;   // UTF-8, as stored (not yet made printable)
  std::string artist;
};

// Either tag may be null.
SongTags choose_song_tags(const mpg123_id3v1* v1, const mpg123_id3v2* v2);

}  // namespace cuedeck::player
