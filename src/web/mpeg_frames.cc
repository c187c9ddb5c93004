// Frame lengths from the tables of ISO 11172-3 and 13818-3.
#include "web/mpeg_frames.h"

#include <cstdint>

namespace cuedeck::web {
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

// Two frames that end exactly at the file's end are a whole short song;
// one could be a chance header whose length happens to fit.
constexpr int kFewestFramesToTheEnd = 2;
constexpr std::size_t kId3v1Length = 128;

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

bool is_end(std::string_view bytes, std::size_t at) {
  const std::size_t left = bytes.size() - at;
  return left == 0 || (left == kId3v1Length && bytes.substr(at, 3) == "TAG");
}

}  // namespace

std::optional<FrameHeader> read_frame_header(std::string_view bytes) {
  if (bytes.size() < 4) return std::nullopt;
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
  return FrameHeader{version, layer, sample_rate, frame_length(version, layer, bits_per_second, sample_rate, padding)};
}

std::optional<std::size_t> find_frame_run(std::string_view bytes, std::size_t search, bool whole) {
  for (std::size_t start = 0; start < search && start < bytes.size(); ++start) {
    const auto first = read_frame_header(bytes.substr(start));
    if (!first) continue;
    std::size_t at = start + first->length;
    int frames = 1;
    for (; frames < kFramesInARow && at < bytes.size(); ++frames) {
      const auto next = read_frame_header(bytes.substr(at));
      if (!next || !next->same_stream(*first)) break;
      at += next->length;
    }
    if (frames >= kFramesInARow) return start;
    if (whole && frames >= kFewestFramesToTheEnd && at <= bytes.size() && is_end(bytes, at)) return start;
  }
  return std::nullopt;
}

std::optional<std::size_t> id3v2_tag_length(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "ID3") return 0;
  std::size_t size = 0;
  for (std::size_t i = 6; i < 10; ++i) {
    // The size is "synchsafe": seven bits a byte, the top bit always clear.
    if (byte_at(bytes, i) & 0x80) return std::nullopt;
    size = (size << 7) | byte_at(bytes, i);
  }
  const bool has_footer = (byte_at(bytes, 5) & 0x10) != 0;
  return 10 + size + (has_footer ? 10 : 0);
}

}  // namespace cuedeck::web
