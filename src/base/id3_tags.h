// A song's title and artist from its ID3 tags, as people know the song:
// ID3v2.2, 2.3 and 2.4 at the start of the file, ID3v1 in its last 128
// bytes. Pure: the caller fetches the bytes, so a hostile file costs only
// the few small reads asked for here, whatever sizes its tag claims.
// Every text comes back as valid UTF-8 without control characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck {

struct TagNames {
  std::string title;   // empty when the tag has none
  std::string artist;
  bool operator==(const TagNames&) const = default;
};

// Up to `size` bytes of the file from `offset`; fewer where it ends or
// cannot be read.
using ReadBytes = std::function<std::string(std::uint64_t offset, std::size_t size)>;

// The most frames looked at, and the most bytes read of one text frame
// (a longer text is cut there).
inline constexpr int kId3MostFrames = 256;
inline constexpr std::size_t kId3MostTextBytes = 2048;
// An unsynchronised ID3v2.2 or 2.3 tag must be read as a whole to find
// its frames; only this much of it is.
inline constexpr std::size_t kId3MostUnsynchronisedBytes = 256 * 1024;

// An ID3v2 tag's header, and so the least of `head` that
// id3v2_tag_length needs.
inline constexpr std::size_t kId3v2HeaderBytes = 10;

// The whole length of the ID3v2 tag at the start of `head` (the header,
// the size it states, and the footer its flag 0x10 announces); 0 when
// `head` starts no tag; nullopt when it starts "ID3" but the header is
// broken (a version or revision byte of 0xFF, a size byte with its top bit
// set), so that where the tag ends is unknown.
std::optional<std::uint64_t> id3v2_tag_length(std::string_view head);

// The ID3v2 tag at the start of the file (title TIT2/TT2; artist TPE1/TP1,
// else the album artist TPE2/TP2).
TagNames read_id3v2_names(const ReadBytes& read);

// An ID3v1 tag: the file's last 128 bytes, starting "TAG".
inline constexpr std::size_t kId3v1TagBytes = 128;
inline bool is_id3v1_tag(std::string_view bytes) { return bytes.size() == kId3v1TagBytes && bytes.starts_with("TAG"); }

// The ID3v1 tag in the file's last 128 bytes (Latin-1 by convention;
// bytes that are valid UTF-8 read as UTF-8).
TagNames read_id3v1_names(std::string_view last_bytes);

// `first`'s fields where they are not empty, else `fallback`'s.
TagNames prefer_names(TagNames first, const TagNames& fallback);

// A text frame's body (the encoding byte, then the text) as UTF-8; values
// a frame holds several of are joined with " / ".
std::string id3_frame_text(std::string_view body);

}  // namespace cuedeck
