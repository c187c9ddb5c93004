// UTF-8 decoding, column counting and cutting for printable_text().
#include "player/terminal/printable_text.h"

#include "base/utf8.h"

#include <cstdint>
#include <vector>

#include "base/cp437.h"

namespace cuedeck::player {
namespace {


constexpr char32_t kInvalid = U'?';

// Decodes one UTF-8 sequence at `pos`, advancing it; malformed, overlong or
// surrogate sequences yield kInvalid and consume one byte.
char32_t next_code_point(std::string_view text, size_t& pos) {
  char32_t code_point = 0;
  const std::size_t length = decode_utf8(text, pos, code_point);
  if (length == 0) {
    ++pos;
    return kInvalid;
  }
  pos += length;
  return code_point;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Terminal columns of a printable code point: combining marks take none,
// the East Asian wide ranges two. A rough table that errs on the wide side:
// whole symbol blocks where terminals draw the emoji among them two columns
// wide count as wide, since a character counted too narrow makes the line
// wrap, while one counted too wide only cuts the line a little early.
int columns_of(char32_t cp) {
  if ((cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || cp == 0xFEFF) return 0;
  if ((cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2300 && cp <= 0x23FF) ||
      (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF) ||
      (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
      (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE10 && cp <= 0xFE19) ||
      (cp >= 0xFE30 && cp <= 0xFE6F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
      (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x16FE0 && cp <= 0x1B2FF) ||
      (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x20000 && cp <= 0x3FFFD)) {
    return 2;
  }
  return 1;
}

}  // namespace

std::string printable_text(std::string_view utf8, Charset charset, int max_columns) {
  std::vector<char32_t> points;
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t cp = next_code_point(utf8, pos);
    if (is_control(cp)) cp = U' ';
    if (charset == Charset::ascii && cp >= 0x80) cp = kInvalid;
    points.push_back(cp);
  }
  // NULs became blanks above, so this trims the padding of fixed-size fields too.
  size_t first = 0, last = points.size();
  while (first < last && points[first] == U' ') ++first;
  while (last > first && points[last - 1] == U' ') --last;

  int total = 0;
  for (size_t i = first; i < last; ++i) total += columns_of(points[i]);
  const int budget = total <= max_columns ? max_columns : max_columns - 3;

  std::string out;
  int used = 0;
  for (size_t i = first; i < last; ++i) {
    const int width = columns_of(points[i]);
    if (used + width > budget) break;
    append_utf8(out, points[i]);
    used += width;
  }
  if (total > max_columns && max_columns >= 3) out += "...";
  return out;
}

}  // namespace cuedeck::player
