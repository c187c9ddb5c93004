// Song content: "CUEDECK-TEST-SONG <id> <length> <checksum>\n" and a body
// of pseudo-random bytes seeded by the id.
#include "crash_song.h"

#include <charconv>
#include <cstdint>
#include <cstdio>

#include "base/fnv_hash.h"

namespace cuedeck::testing {
namespace {

// Builds songs that describe themselves and later judges copies of them. song_content makes the
// body first, because the header in front of it carries the body's checksum; check_song goes the
// other way, parsing the header with read_header and holding the remaining bytes against it. The
// writing and parsing sides share the constants below, so a change to the header format has to be
// made in both.
constexpr std::string_view kMagic = "CUEDECK-TEST-SONG ";
// Both the buffer song_content prints into and the window read_header searches. The widest header
// is 68 characters: 18 of magic, 11 of id, 20 of length, 16 of checksum, two blanks and the line
// feed.
constexpr std::size_t kLongestHeader = 96;

std::uint64_t splitmix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The body opens with MPEG audio frame headers, so that a copy into the
// queue takes the song in: the intake copies only what can be a song.
void put_frame_headers(std::string& body) {
  constexpr std::size_t kFrameBytes = 417;  // MPEG-1 layer III, 128 kbit/s, 44.1 kHz
  // Only frames that fit whole get a header, six at most: a body of 1000 bytes gets two, at 0 and
  // 417.
  for (std::size_t at = 0; at + kFrameBytes <= body.size() && at < 6 * kFrameBytes; at += kFrameBytes) {
    // The explicit count keeps the fourth byte, a NUL that would otherwise end the literal.
    body.replace(at, 4, "\xff\xfb\x90\x00", 4);
  }
}

std::string body_of(int id, std::size_t size) {
  std::uint64_t state = static_cast<std::uint64_t>(id) * 7919u + 17u;
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    std::uint64_t word = splitmix(state);
    // Low byte first, whatever the host's byte order. The last word is cut short: a size of 10
    // takes eight bytes from one word and two from the next.
    for (std::size_t j = i; j < size && j < i + 8; ++j, word >>= 8) {
      body[j] = static_cast<char>(word & 0xFF);
    }
  }
  put_frame_headers(body);
  return body;
}

template <typename Number>
bool take_number(std::string_view& text, Number& value, int base = 10) {
  // from_chars skips no blanks and reports overflow as an error; the text advances only on
  // success.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

bool take_blank(std::string_view& text) {
  if (text.empty() || text.front() != ' ') return false;
  text.remove_prefix(1);
  return true;
}

struct Header {
  int id = 0;
  std::size_t length = 0;
  std::uint64_t checksum = 0;
  std::size_t size = 0;  // bytes of the header line, its line feed included
};

std::optional<Header> read_header(std::string_view content) {
  const std::size_t line_end = content.substr(0, kLongestHeader).find('\n');
  // The magic holds no line feed, so once it matches, line_end is at least its length and the
  // subtraction below cannot wrap.
  if (!content.starts_with(kMagic) || line_end == std::string_view::npos) return std::nullopt;
  std::string_view text = content.substr(kMagic.size(), line_end - kMagic.size());
  Header header;
  if (!take_number(text, header.id) || !take_blank(text) || !take_number(text, header.length) ||
      !take_blank(text) || !take_number(text, header.checksum, 16) || !text.empty()) {
    return std::nullopt;
  }
  header.size = line_end + 1;
  return header;
}

}  // namespace

std::string song_content(int id, std::size_t body_size) {
  const std::string body = body_of(id, body_size);
  char header[kLongestHeader];
  std::snprintf(header, sizeof header, "%s%d %zu %016llx\n", kMagic.data(), id, body_size,
                static_cast<unsigned long long>(fnv1a_64(body)));
  return header + body;
}

SongCheck check_song(std::string_view content) {
  const auto header = read_header(content);
  // A default SongCheck is garbled and has no id.
  if (!header) return {};
  SongCheck check{SongState::whole, header->id};
  const std::string_view body = content.substr(header->size);
  // Length decides before the checksum: with 3000 promised, 2000 bytes are truncated, 3001 corrupt
  // without hashing, and exactly 3000 are hashed.
  if (body.size() < header->length) {
    check.state = SongState::truncated;
  } else if (body.size() > header->length || fnv1a_64(body) != header->checksum) {
    check.state = SongState::corrupt;
  }
  return check;
}

std::optional<int> song_id_from_header(std::string_view start_of_content) {
  const auto header = read_header(start_of_content);
  if (!header) return std::nullopt;
  return header->id;
}

std::string_view state_name(SongState state) {
  switch (state) {
    case SongState::whole: return "whole";
    case SongState::truncated: return "truncated";
    case SongState::corrupt: return "corrupt";
    case SongState::garbled: return "garbled";
    case SongState::missing: return "missing";
  }
  return "garbled";
}

std::optional<SongState> state_from_name(std::string_view name) {
  for (const SongState state :
       {SongState::whole, SongState::truncated, SongState::corrupt, SongState::garbled, SongState::missing}) {
    if (state_name(state) == name) return state;
  }
  return std::nullopt;
}

}  // namespace cuedeck::testing
