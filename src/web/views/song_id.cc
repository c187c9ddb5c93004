// Device and inode, each as 16 hex digits.
#include "web/views/song_id.h"

#include "base/hex.h"

namespace cuedeck::web {
namespace {

// Turns a song's identity into one 48-digit text and back, so both directions must keep the same
// order and width: device, inode, then birth time.
std::optional<std::uint64_t> hex_number(std::string_view digits) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string song_id(SongKey key) {
  return hex_digits(key.device, 16) + hex_digits(key.inode, 16) + hex_digits(static_cast<std::uint64_t>(key.born_ns), 16);
}

std::optional<SongKey> song_key_of_id(std::string_view id) {
  // The length is checked first, so the three cuts stay in range and each 16 digits exactly fill
  // 64 bits.
  if (id.size() != 48) return std::nullopt;
  const auto device = hex_number(id.substr(0, 16));
  const auto inode = hex_number(id.substr(16, 16));
  const auto born = hex_number(id.substr(32));
  if (!device || !inode || !born) return std::nullopt;
  return SongKey{*device, *inode, static_cast<std::int64_t>(*born)};
}

}  // namespace cuedeck::web
