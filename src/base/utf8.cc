// The encoder, and the strict decoder: lead byte, continuation bytes, then the checks for
// overlong forms, surrogates and the top of the code space.
#include "base/utf8.h"

#include <cstdint>

namespace cuedeck {

// The decoder turns one sequence into a code point and reports how many bytes it used, so a caller
// can step through a text; the encoder does the reverse by splitting a value into six-bit groups.
// `pos` must lie inside the text. On a 0 result `code_point` is left untouched.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  std::size_t length;
  char32_t value;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07;
  } else {
    // Stray continuation bytes land here, as do C0 and C1, which could only start overlong forms,
    // and F5 upwards.
    return 0;
  }
  // A cut-off sequence must fail before the loop reads past the end.
  if (pos + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  // E0 80 80 gives 0, below 0x800. Two-byte forms need no check, since lead C2 already yields at
  // least 0x80.
  const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (overlong || surrogate || value > 0x10FFFF) return 0;
  code_point = value;
  return length;
}


void append_utf8(std::string& out, char32_t code_point) {
  auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  // The cast keeps F6 at 0xF6, giving C3 B6; a negative char would widen to a huge code point.
  for (char c : latin1) append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

}  // namespace cuedeck
