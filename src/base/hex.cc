/*
 * Writes numbers and bytes as hex digits and reads such text back into bytes; random ids are drawn
 * from the system and go through the same byte writer.
 */
#include "base/hex.h"

#include <sys/random.h>

#include <charconv>

namespace cuedeck {
namespace {

constexpr char kLower[] = "0123456789abcdef";
constexpr char kUpper[] = "0123456789ABCDEF";

}  // namespace

std::string hex_digits(std::uint64_t value, int digits, HexCase letters) {
  const char* const alphabet = letters == HexCase::upper ? kUpper : kLower;
  std::string out;
  // Starts at the highest digit wanted: 0x1A2B with 3 digits shifts by 8, 4 and 0 and gives "a2b",
  // dropping the 1.
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out.push_back(alphabet[(value >> shift) & 0xF]);
  return out;
}

std::string hex_of_bytes(std::string_view bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    // Without the cast a char of 0x80 or more could be negative and index outside the alphabet.
    const auto byte = static_cast<unsigned char>(c);
    out += kLower[byte >> 4];
    out += kLower[byte & 0xF];
  }
  return out;
}

std::optional<std::string> bytes_of_hex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
    // A pair such as "1g" parses as 1 without an error, so the end is checked too.
    if (error != std::errc() || end != text.data() + i + 2) return std::nullopt;
    out += static_cast<char>(value);
  }
  return out;
}

std::optional<std::string> random_hex(std::size_t bytes) {
  unsigned char random[256];
  if (bytes > sizeof random) return std::nullopt;
  // A short count is treated as a failure, so bytes that were not filled never reach the text.
  if (::getrandom(random, bytes, 0) != static_cast<ssize_t>(bytes)) return std::nullopt;
  return hex_of_bytes(std::string_view(reinterpret_cast<const char*>(random), bytes));
}

}  // namespace cuedeck
