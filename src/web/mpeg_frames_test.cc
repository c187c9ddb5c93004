// Frame lengths for every version and layer, against the lengths the
// standards' formulas give, and the headers no encoder writes.
#include "web/mpeg_frames.h"

#include <gtest/gtest.h>

#include <string>

namespace cuedeck::web {
namespace {

// Bytes in the header's order: b1 ends the sync and holds version and layer, b2 holds bit rate,
// sample rate and padding, and the low two bits of b3 are the emphasis. The braces choose the
// initializer-list constructor, so zero bytes are kept.
std::string header(unsigned b1, unsigned b2, unsigned b3 = 0) {
  return {static_cast<char>(0xff), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
}

TEST(FrameHeader, LengthsOfEachVersionAndLayer) {
  const struct {
    const char* what;
    std::string bytes;
    int sample_rate;
    std::size_t length;
  } cases[] = {
      {"MPEG-1 Layer III, 128k, 44.1 kHz", header(0xfb, 0x90), 44100, 417},
      {"the same, padded", header(0xfb, 0x92), 44100, 418},
      {"MPEG-1 Layer III, 320k, 48 kHz", header(0xfb, 0xe4), 48000, 960},
      {"MPEG-1 Layer II, 384k, 32 kHz, padded", header(0xfd, 0xea), 32000, 1729},
      {"MPEG-1 Layer I, 32k, 44.1 kHz, padded", header(0xff, 0x12), 44100, 36},
      {"MPEG-2 Layer III, 64k, 22.05 kHz", header(0xf3, 0x80), 22050, 208},
      {"MPEG-2 Layer III, 32k, 16 kHz", header(0xf3, 0x48), 16000, 144},
      {"MPEG-2 Layer I, 256k, 24 kHz", header(0xf7, 0xe4), 24000, 512},
      {"MPEG-2.5 Layer III, 8k, 8 kHz", header(0xe3, 0x18), 8000, 72},
  };
  for (const auto& c : cases) {
    const auto read = read_frame_header(c.bytes);
    // Stops here on nullopt, since the next lines dereference it.
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->sample_rate, c.sample_rate) << c.what;
    EXPECT_EQ(read->length, c.length) << c.what;
  }
}

// Each row spoils one thing in the valid header ff fb 90 00, so a failure points at a single
// condition of read_frame_header.
TEST(FrameHeader, ReservedValuesAndFreeFormatAreNoHeader) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no sync", header(0x7b, 0x90)},
      {"the reserved version", header(0xeb, 0x90)},
      {"the reserved layer", header(0xf9, 0x90)},
      {"free format", header(0xfb, 0x00)},
      {"the reserved bit rate", header(0xfb, 0xf0)},
      {"the reserved sample rate", header(0xfb, 0x9c)},
      {"the reserved emphasis", header(0xfb, 0x90, 0x02)},
      {"cut short", header(0xfb, 0x90).substr(0, 3)},
  };
  for (const auto& c : cases) EXPECT_FALSE(read_frame_header(c.bytes)) << c.what;
}

}  // namespace
}  // namespace cuedeck::web
