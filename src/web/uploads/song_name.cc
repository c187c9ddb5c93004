// Cleaning guest file names, one code point at a time.
#include "web/uploads/song_name.h"

#include "base/cp437.h"
#include "base/utf8.h"
#include "dos/dos_names.h"

namespace cuedeck::web {
namespace {

constexpr std::string_view kExtension = ".mp3";
// Takes the place of a stem of which nothing is left, as for ".mp3" or "...".
constexpr std::string_view kFallbackStem = "song";

// Cuts at the last separator of either kind, since a browser may send a Windows path. "dir/" gives
// an empty name, which the callers must cope with.
std::string_view base_name(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// Tests code points, not bytes: 0x80 to 0x9f are ordinary continuation bytes inside UTF-8 text,
// and dropping them there would break other characters.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Bidirectional overrides and isolates, line and paragraph separators:
// they let a name display as something else ("3pm.exe" shown reversed).
bool is_layout_control(char32_t c) {
  return (c >= 0x200e && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069) || c == 0xfeff;
}

// Slash and backslash are not in this list because base_name has already cut the name after the
// last of them.
bool dos_names_never_hold(char32_t c) {
  return c == '"' || c == '*' || c == '?' || c == ':' || c == '<' || c == '>' || c == '|';
}

struct CodePoints {
  std::string text;
  std::size_t count = 0;
};

CodePoints cleaned_characters(std::string_view name) {
  CodePoints out;
  for (std::size_t pos = 0; pos < name.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(name, pos, c);
    // An undecodable byte counts as one character and decoding resumes at the next byte, so
    // "\xc0\xaf" becomes "__". The output is therefore valid UTF-8, which utf8_prefix relies on.
    if (length == 0) {
      out.text += dos::name_stand_in;
      ++out.count;
      ++pos;
      continue;
    }
    pos += length;
    if (is_control(c) || is_layout_control(c)) continue;
    if (dos_names_never_hold(c)) c = static_cast<char32_t>(dos::name_stand_in);
    append_utf8(out.text, c);
    ++out.count;
  }
  return out;
}

bool ends_with_extension(std::string_view name) {
  return name.size() >= kExtension.size() &&
         dos::equal_ignoring_case(name.substr(name.size() - kExtension.size()), kExtension);
}

// The two ends have their own sets, so a caller can strip trailing dots and keep leading ones. The
// result is a view into `text` and lives no longer than what that points to.
std::string_view trimmed(std::string_view text, std::string_view leading, std::string_view trailing) {
  const auto first = text.find_first_not_of(leading);
  if (first == std::string_view::npos) return {};
  text.remove_prefix(first);
  const auto last = text.find_last_not_of(trailing);
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

// The first `characters` code points of a valid UTF-8 text, and no more
// than `bytes` bytes of it.
std::string_view utf8_prefix(std::string_view text, std::size_t characters, std::size_t bytes) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < characters && pos < text.size(); ++count) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    // Stops before a character that would cross the byte limit, so none is split.
    if (pos + length > bytes) break;
    pos += length;
  }
  return text.substr(0, pos);
}

std::string with_extension(std::string_view stem, std::string_view suffix) {
  // The suffix is ASCII, so it takes as many bytes as characters. With "-12" the stem has room for
  // 120 - 4 - 3 = 113 characters and 240 - 4 - 3 = 233 bytes.
  const std::size_t room_characters = kMaxNameCharacters - kExtension.size() - suffix.size();
  const std::size_t room_bytes = kMaxNameBytes - kExtension.size() - suffix.size();
  // Trimmed after the cut, because the cut itself can leave a blank or a dot at the end.
  std::string_view kept = trimmed(utf8_prefix(stem, room_characters, room_bytes), " ", " .");
  if (kept.empty()) kept = kFallbackStem;
  std::string name(kept);
  name += suffix;
  name += kExtension;
  return name;
}

}  // namespace

std::string clean_song_name(std::string_view guest_name) {
  const CodePoints characters = cleaned_characters(base_name(guest_name));
  std::string_view stem = trimmed(characters.text, " ", " ");
  // Outer blanks must go first or they would hide the extension, and dots only afterwards: with
  // its dot trimmed early, ".mp3" would end as "mp3.mp3" instead of "song.mp3". Only one extension
  // is taken off.
  if (ends_with_extension(stem)) stem.remove_suffix(kExtension.size());
  return with_extension(trimmed(stem, " .", " ."), "");
}

std::string shown_song_name(std::string_view guest_name) {
  std::string text;
  const std::string_view base = base_name(guest_name);
  for (std::size_t pos = 0; pos < base.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(base, pos, c);
    pos += length == 0 ? 1 : length;
    if (length == 0) c = 0xfffd;
    // Unlike clean_song_name, this keeps characters such as "?" and ":", as the text is for
    // display and names no file.
    if (is_control(c) || is_layout_control(c)) continue;
    append_utf8(text, c);
  }
  std::string_view stem = trimmed(text, " ", " ");
  if (ends_with_extension(stem)) stem.remove_suffix(kExtension.size());
  // No UTF-8 character is longer than four bytes, so the byte limit never bites before the
  // character limit. Blanks are trimmed before the cut so they use up no room, and after it
  // because it may end on one.
  return std::string(trimmed(utf8_prefix(trimmed(stem, " ", " "), kMaxNameCharacters, 4 * kMaxNameCharacters), " ", " "));
}

std::string numbered_song_name(std::string_view clean_name, int number) {
  std::string_view stem = clean_name;
  // The number belongs before the extension, so that comes off here and with_extension puts it
  // back, shortening the stem again to make room for the suffix.
  if (ends_with_extension(stem)) stem.remove_suffix(kExtension.size());
  return with_extension(stem, "-" + std::to_string(number));
}

}  // namespace cuedeck::web
