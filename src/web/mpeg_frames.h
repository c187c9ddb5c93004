// MPEG audio frame headers, read by hand: each header gives the length of
// its frame, so real audio is a chain of headers, each exactly where the
// one before it says its frame ends. Other data holds a chance sync word
// now and then, but not a chain of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cuedeck::web {

struct FrameHeader {
  int version = 0;      // the header's version bits: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int layer = 0;        // 1, 2 or 3
  int sample_rate = 0;  // Hz
  std::size_t length = 0;  // the whole frame, header included, in bytes
  bool same_stream(const FrameHeader& other) const {
    return version == other.version && layer == other.layer && sample_rate == other.sample_rate;
  }
};

// The header at the start of `bytes`; nullopt when there is none, or it
// has a reserved value or the free-format bit rate (no length to check).
std::optional<FrameHeader> read_frame_header(std::string_view bytes);

// Frames in a row that count as audio: a tenth of a second or more, and
// far beyond what chance gives in other data.
inline constexpr int kFramesInARow = 8;
// The longest frame any header describes (Layer II at 384 kbit/s, 32 kHz).
inline constexpr std::size_t kLongestFrame = 1729;

// Where the first run of kFramesInARow chained frames of one stream
// starts within the first `search` bytes of `bytes`. When `whole` (the
// bytes run to the end of the file), a shorter run that ends exactly at
// the end, or at an ID3v1 tag there, counts too.
std::optional<std::size_t> find_frame_run(std::string_view bytes, std::size_t search, bool whole);

// The length of the ID3v2 tag at the start of `bytes` (footer included),
// 0 when there is none; nullopt when its header is malformed.
std::optional<std::size_t> id3v2_tag_length(std::string_view bytes);

}  // namespace cuedeck::web
