// MPEG audio frame headers, read by hand, and the one rule by which a file
// is taken for MPEG audio. Each header gives the length of its frame, so
// real audio is a chain of headers, each exactly where the one before it
// says its frame ends; other data holds a chance sync word now and then,
// but not a chain of them. Pure, like id3_tags.h: the caller fetches the
// bytes, and a hostile file costs only the few small reads asked for here.
//
// The intake (which takes a file into the queue), the guest page (which
// answers "Added") and the library all judge by this rule, so that the
// page never promises what the intake then refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/id3_tags.h"

namespace cuedeck {

struct MpegFrameHeader {
  int version = 0;         // the header's version bits: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int layer = 0;           // 1, 2 or 3
  int sample_rate = 0;     // Hz
  std::size_t length = 0;  // the whole frame, header included, in bytes
  bool same_stream(const MpegFrameHeader& other) const {
    return version == other.version && layer == other.layer && sample_rate == other.sample_rate;
  }
};

// The header at the start of `bytes`; nullopt when there is none, or it
// has a reserved value (version, layer, bit rate, sample rate, emphasis)
// or the free-format bit rate (no length to check). No encoder writes a
// reserved value, so refusing them only narrows what chance can pass for
// a header.
std::optional<MpegFrameHeader> read_mpeg_frame_header(std::string_view bytes);

// The limits of the rule, chosen for what real songs carry:
// - Junk between the tags and the first frame: a WAV header wrapped round
//   the MP3 data, a tagger's padding left out of its tag's size, a short
//   foreign tag take a few hundred bytes. 4 KiB holds them with room;
//   beyond that the file is more likely something else with MP3 inside,
//   and each byte more is one more place for chance to start a chain.
inline constexpr std::size_t kMpegJunkBeforeFirstFrame = 4 * 1024;
// - Frames whose lengths each lead exactly to another header of the same
//   version, layer and sample rate: three, so four headers in a row. In
//   random data about one position in 7,500 holds a header, and the next
//   must then stand on the one byte where the frame ends, three times
//   over: about 2e-12 a start, 1e-8 over the junk allowed. Three frames
//   are 78 ms of a 44.1 kHz song. (The page's decoder check reads those
//   frames with libmpg123 besides.)
inline constexpr int kMpegFramesInARow = 3;
// - A file of fewer frames passes when its frames lead exactly to its end
//   (or to an ID3v1 tag there), and there are at least two: one frame
//   could be a chance header whose length happens to fit, and libmpg123,
//   the player's decoder, reads no file of one frame.
inline constexpr int kMpegFewestFramesToTheEnd = 2;
// - Tags written one after another are each skipped by their stated size
//   (taggers that add a tag without removing the old one leave several);
//   a file of more than this many is no song, and this bounds the reads.
inline constexpr int kMostId3v2Tags = 16;

// The longest frame any header describes (Layer II at 384 kbit/s, 32 kHz).
inline constexpr std::size_t kLongestMpegFrame = 1729;
// What find_mpeg_frame_run needs of the audio to decide: the junk, the
// frames of a run and the header after them.
inline constexpr std::size_t kMpegRunWindow =
    kMpegJunkBeforeFirstFrame + kMpegFramesInARow * kLongestMpegFrame + 4;

// Where the first run of chained frames starts within `bytes`' first
// kMpegJunkBeforeFirstFrame bytes. When `whole` (the bytes run to the
// file's end) frames that lead exactly to the end, or to an ID3v1 tag
// there, count too.
std::optional<std::size_t> find_mpeg_frame_run(std::string_view bytes, bool whole);

// Where the audio begins past the ID3v2 tags at the front of a file of
// `file_size` bytes; nullopt when a tag's header is broken (where it ends
// is then unknown), when a tag runs to the file's end or past it, or when
// more than kMostId3v2Tags follow one another.
std::optional<std::uint64_t> skip_id3v2_tags(const ReadBytes& read, std::uint64_t file_size);

// The offset of the first frame of the file's audio by the whole rule
// (tags skipped, then a run within the junk allowed); nullopt when the
// file is not MPEG audio.
std::optional<std::uint64_t> find_mpeg_audio(const ReadBytes& read, std::uint64_t file_size);

}  // namespace cuedeck
