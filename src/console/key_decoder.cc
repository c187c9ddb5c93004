// Key decoding: the escape sequences of xterm, the Linux console and VT
// terminals for the function, cursor and editing keys, UTF-8 characters as
// their code page 437 codes, Backspace as 8 whichever byte the terminal sends.

#include "console/key_decoder.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/cp437.h"

namespace cuedeck {

namespace {

constexpr char kEscape = '\x1b';

enum Scan : std::uint8_t {
  kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63,
  kF6 = 64, kF7 = 65, kF8 = 66, kF9 = 67, kF10 = 68,
  kF11 = 133, kF12 = 134,
  kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77,
  kEnd = 79, kDown = 80, kPageDown = 81, kInsert = 82, kDelete = 83,
};

std::string extended(std::uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

DecodedKey key(std::size_t consumed, std::string text) {
  return DecodedKey{consumed, std::move(text)};
}

// The letter and cursor finals shared by CSI (ESC [) and SS3 (ESC O).
std::optional<std::uint8_t> scan_from_final(char final) {
  switch (final) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF2;
    case 'R': return kF3;
    case 'S': return kF4;
    default: return std::nullopt;
  }
}

// ESC [ n ~ (modifiers after a ';' are ignored).
std::optional<std::uint8_t> scan_from_tilde_number(int number) {
  switch (number) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: return kF1;
    case 12: return kF2;
    case 13: return kF3;
    case 14: return kF4;
    case 15: return kF5;
    case 17: return kF6;
    case 18: return kF7;
    case 19: return kF8;
    case 20: return kF9;
    case 21: return kF10;
    case 23: return kF11;
    case 24: return kF12;
    default: return std::nullopt;
  }
}

// Alt with a letter or digit, as the PC keyboard gives it (code 0 and the
// key's scan code); so Alt+Q is never taken for q.
std::optional<std::uint8_t> alt_scan(char c) {
  static constexpr char kLetterRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'z') {
    for (std::size_t i = 0; i < sizeof kLetterRows - 1; ++i)
      if (kLetterRows[i] == c) return static_cast<std::uint8_t>(16 + i);
  }
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  return std::nullopt;
}

// The first parameter of a CSI sequence: 1 when there is none (ESC [ A),
// -1 when it is not a plain number (private sequences, mouse reports).
int first_parameter(std::string_view parameters) {
  const std::size_t end = parameters.find_first_of(";:");
  const std::string_view first = parameters.substr(0, end);
  if (first.empty()) return 1;
  if (first.size() > 3) return -1;
  int number = 0;
  for (const char c : first) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// ESC [ params intermediates final. bytes[0..1] are "ESC [".
std::optional<DecodedKey> decode_csi(std::string_view bytes) {
  // The Linux console's F1-F5: ESC [ [ A..E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() < 4) return std::nullopt;
    const char letter = bytes[3];
    if (letter >= 'A' && letter <= 'E')
      return key(4, extended(static_cast<std::uint8_t>(kF1 + (letter - 'A'))));
    return key(4, "");
  }
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  const int number = first_parameter(bytes.substr(2, i - 2));
  while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i >= bytes.size()) return std::nullopt;
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return key(i, "");  // broken: drop up to it
  const std::size_t consumed = i + 1;
  std::optional<std::uint8_t> scan;
  if (final == '~')
    scan = scan_from_tilde_number(number);
  else if (number == 1)
    scan = scan_from_final(final);
  return key(consumed, scan ? extended(*scan) : "");
}

// ESC O modifier? final. bytes[0..1] are "ESC O". Some terminals put the
// modifier here (ESC O 2 Q for Shift+F2); it is ignored as in CSI, and must
// not end the key early, or its final letter would come out as a key.
std::optional<DecodedKey> decode_ss3(std::string_view bytes) {
  std::size_t i = 2;
  while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  if (i >= bytes.size()) return std::nullopt;
  const char final = bytes[i];
  if (final < 0x40 || final > 0x7E) return key(i, "");  // broken: drop up to it
  const std::size_t consumed = i + 1;
  if (final == 'M') return key(consumed, "\r");  // keypad Enter
  const auto scan = scan_from_final(final);
  return key(consumed, scan ? extended(*scan) : "");
}

std::optional<DecodedKey> decode_escape(std::string_view bytes, bool settled) {
  if (bytes.size() == 1) {
    if (!settled) return std::nullopt;
    return key(1, "\x1b");
  }
  std::optional<DecodedKey> decoded;
  if (bytes[1] == '[')
    decoded = decode_csi(bytes);
  else if (bytes[1] == 'O')
    decoded = decode_ss3(bytes);
  else if (bytes[1] == kEscape)
    return key(1, "\x1b");  // Escape pressed twice
  else if (const auto scan = alt_scan(bytes[1]))
    return key(2, extended(*scan));
  else
    return key(1, "\x1b");  // Escape, then whatever came with it
  if (decoded) return decoded;
  // An unfinished sequence: wait for the rest, or once settled take the
  // Escape on its own and the rest as the keys that follow it.
  if (!settled) return std::nullopt;
  return key(1, "\x1b");
}

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<DecodedKey> decode_utf8(std::string_view bytes, bool settled) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = utf8_length(lead);
  if (length == 0) return key(1, "");  // not a character: drop the byte
  char32_t code_point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= bytes.size()) {
      if (!settled) return std::nullopt;
      return key(i, "");
    }
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return key(i, "");
    code_point = (code_point << 6) | (next & 0x3F);
  }
  const auto code = cp437_from_unicode(code_point);
  if (!code || *code < 0x80) return key(length, "");
  return key(length, std::string(1, static_cast<char>(*code)));
}

}  // namespace

std::optional<DecodedKey> decode_key(std::string_view bytes, bool settled) {
  if (bytes.empty()) return std::nullopt;
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == 0x1b) return decode_escape(bytes, settled);
  if (first == 0x7F || first == 0x08) return key(1, "\x08");
  if (first == 0x00) return key(1, extended(3));  // Ctrl+@, as Ctrl+2 on a PC
  if (first < 0x80) return key(1, std::string(1, static_cast<char>(first)));
  return decode_utf8(bytes, settled);
}

}  // namespace cuedeck
