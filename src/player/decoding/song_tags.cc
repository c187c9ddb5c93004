// Field choice between ID3v2 (UTF-8 from libmpg123) and ID3v1 (Latin-1,
// fixed 30-byte fields that need not end in NUL).
#include "player/decoding/song_tags.h"

#include <cstring>
#include <string_view>

#include "base/utf8.h"

namespace cuedeck::player {
namespace {

std::string v2_text(const mpg123_string* field) {
  if (field == nullptr || field->p == nullptr || field->fill == 0) return "";
  // fill counts the terminating NUL.
  return std::string(field->p, strnlen(field->p, field->fill));
}

std::string v1_text(const char (&field)[30]) {
  return latin1_to_utf8(std::string_view(field, strnlen(field, sizeof field)));
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

SongTags choose_song_tags(const mpg123_id3v1* v1, const mpg123_id3v2* v2) {
  SongTags tags;
  if (v2 != nullptr) {
    tags.title = v2_text(v2->title);
    tags.artist = v2_text(v2->artist);
  }
  if (v1 != nullptr) {
    if (blank(tags.title)) tags.title = v1_text(v1->title);
    if (blank(tags.artist)) tags.artist = v1_text(v1->artist);
  }
  if (blank(tags.title)) tags.title.clear();
  if (blank(tags.artist)) tags.artist.clear();
  return tags;
}

}  // namespace cuedeck::player
