// Nicknames checked one code point at a time.
#include "web/guests/nickname.h"

#include "base/utf8.h"

namespace cuedeck::web {
namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Overrides and isolates make a name display as something else; line and
// paragraph separators break the line it stands in.
bool is_layout_control(char32_t c) {
  return (c >= 0x200e && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0xfeff;
}

bool is_blank(char32_t c) { return c == U' ' || c == 0xa0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200a); }

}  // namespace

std::optional<std::string> clean_nickname(std::string_view given, std::string* error) {
  std::u32string points;
  for (std::size_t pos = 0; pos < given.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(given, pos, c);
    if (length == 0) {
      *error = "the nickname is not valid UTF-8";
      return std::nullopt;
    }
    pos += length;
    if (is_control(c) || is_layout_control(c)) {
      *error = "the nickname holds a control character";
      return std::nullopt;
    }
    points.push_back(c);
  }
  std::size_t first = 0, last = points.size();
  while (first < last && is_blank(points[first])) ++first;
  while (last > first && is_blank(points[last - 1])) --last;
  if (last - first > kMaxNicknameCharacters) {
    *error = "a nickname has at most " + std::to_string(kMaxNicknameCharacters) + " characters";
    return std::nullopt;
  }
  std::string out;
  for (std::size_t i = first; i < last; ++i) append_utf8(out, points[i]);
  return out;
}

}  // namespace cuedeck::web
