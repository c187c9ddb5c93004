// Frame lengths from the tables of ISO 11172-3 and 13818-3, and the rule's
// walk: past the tags, then along the first chain of headers.
#include "base/mpeg_frames.h"

#include <string>

namespace cuedeck {
namespace {

// kbit/s by bit-rate index 1 to 14; index 0 is free format, 15 reserved.
constexpr int kMpeg1Rates[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // Layer I
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // Layer II
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // Layer III
};
constexpr int kMpeg2Rates[2][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},  // Layer I
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},       // Layers II and III
};
constexpr int kMpeg1SampleRates[3] = {44100, 48000, 32000};
constexpr std::size_t kHeaderBytes = 4;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

int bit_rate(int version, int layer, int index) {
  if (version == 3) return kMpeg1Rates[layer - 1][index - 1];
  return kMpeg2Rates[layer == 1 ? 0 : 1][index - 1];
}

std::size_t frame_length(int version, int layer, int bits_per_second, int sample_rate, int padding) {
  const auto rate = static_cast<std::size_t>(bits_per_second);
  const auto hz = static_cast<std::size_t>(sample_rate);
  const auto pad = static_cast<std::size_t>(padding);
  if (layer == 1) return (12 * rate / hz + pad) * 4;
  // Layer III outside MPEG-1 has half the samples a frame.
  const std::size_t factor = layer == 3 && version != 3 ? 72 : 144;
  return factor * rate / hz + pad;
}

// Where the audio of `bytes` may end: nowhere when they are not the whole
// file, else at their end or at an ID3v1 tag just before it.
bool is_end(std::string_view bytes, std::size_t at, bool whole) {
  if (!whole || at > bytes.size()) return false;
  const std::size_t left = bytes.size() - at;
  return left == 0 || is_id3v1_tag(bytes.substr(at));
}

// The chain from `start`: kMpegFramesInARow frames each leading to a
// header of the same stream, or enough frames leading exactly to the end.
bool chain_starts_at(std::string_view bytes, std::size_t start, bool whole) {
  const auto first = read_mpeg_frame_header(bytes.substr(start));
  if (!first) return false;
  std::size_t at = start;
  std::size_t length = first->length;
  for (int frames = 1;; ++frames) {
    at += length;
    if (frames >= kMpegFewestFramesToTheEnd && is_end(bytes, at, whole)) return true;
    if (at + kHeaderBytes > bytes.size()) return false;
    const auto next = read_mpeg_frame_header(bytes.substr(at));
    if (!next || !next->same_stream(*first)) return false;
    if (frames == kMpegFramesInARow) return true;
    length = next->length;
  }
}

}  // namespace

std::optional<MpegFrameHeader> read_mpeg_frame_header(std::string_view bytes) {
  if (bytes.size() < kHeaderBytes) return std::nullopt;
  const std::uint8_t b1 = byte_at(bytes, 1), b2 = byte_at(bytes, 2), b3 = byte_at(bytes, 3);
  if (byte_at(bytes, 0) != 0xff || (b1 & 0xe0) != 0xe0) return std::nullopt;
  const int version = (b1 >> 3) & 3;
  const int layer = 4 - ((b1 >> 1) & 3);
  const int rate_index = b2 >> 4;
  const int sample_rate_index = (b2 >> 2) & 3;
  const int emphasis = b3 & 3;
  if (version == 1 || layer == 4 || rate_index == 0 || rate_index == 15 || sample_rate_index == 3 || emphasis == 2) {
    return std::nullopt;
  }
  const int divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
  const int sample_rate = kMpeg1SampleRates[sample_rate_index] / divisor;
  const int padding = (b2 >> 1) & 1;
  const int bits_per_second = bit_rate(version, layer, rate_index) * 1000;
  return MpegFrameHeader{version, layer, sample_rate,
                         frame_length(version, layer, bits_per_second, sample_rate, padding)};
}

std::optional<std::size_t> find_mpeg_frame_run(std::string_view bytes, bool whole) {
  for (std::size_t start = 0; start < kMpegJunkBeforeFirstFrame && start + kHeaderBytes <= bytes.size(); ++start) {
    if (chain_starts_at(bytes, start, whole)) return start;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> skip_id3v2_tags(const ReadBytes& read, std::uint64_t file_size) {
  std::uint64_t at = 0;
  for (int tags = 0;; ++tags) {
    const auto length = id3v2_tag_length(read(at, kId3v2HeaderBytes));
    if (!length) return std::nullopt;
    if (*length == 0) return at;
    if (tags == kMostId3v2Tags || *length >= file_size - at) return std::nullopt;
    at += *length;
  }
}

std::optional<std::uint64_t> find_mpeg_audio(const ReadBytes& read, std::uint64_t file_size) {
  const auto start = skip_id3v2_tags(read, file_size);
  if (!start) return std::nullopt;
  const std::string bytes = read(*start, kMpegRunWindow);
  // A read cut short shows the file's end, which may be nearer than its
  // size said.
  const bool whole = bytes.size() < kMpegRunWindow || *start + bytes.size() >= file_size;
  const auto run = find_mpeg_frame_run(bytes, whole);
  if (!run) return std::nullopt;
  return *start + *run;
}

}  // namespace cuedeck
