// Frame lengths for every version and layer, against the lengths the
// standards' formulas give, and the headers no encoder writes; the rule's
// edges on bytes made in memory (files of the rule: mpeg_check_test.cc
// and song_candidate_test.cc).
#include "base/mpeg_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cuedeck {
namespace {

// The braces build the string from a list of characters, so a zero byte, such as the default b3,
// is kept instead of ending the text.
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
    const auto read = read_mpeg_frame_header(c.bytes);
    ASSERT_TRUE(read) << c.what;
    EXPECT_EQ(read->sample_rate, c.sample_rate) << c.what;
    EXPECT_EQ(read->length, c.length) << c.what;
  }
}

// Each case but the last spoils one field of the valid header 0xfb 0x90, so a refusal comes from
// that field alone; the last drops the fourth byte.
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
  for (const auto& c : cases) EXPECT_FALSE(read_mpeg_frame_header(c.bytes)) << c.what;
}

// Four chained headers of 417-byte frames (MPEG-1 Layer III, 128k, 44.1 kHz).
std::string frames(int count) {
  // 4 + 413 bytes is the 417 the header itself gives, so in a row of these each frame ends where
  // the next header starts.
  std::string frame = header(0xfb, 0x90) + std::string(413, '\0');
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

TEST(MpegFrameRun, TheRulesEdges) {
  const std::string id3v1 = "TAG" + std::string(125, ' ');
  // 4095 bytes that cannot pass for a sync byte put the next frame at offset 4095, the last start
  // the search tries; one byte more puts it at 4096, out of reach.
  const std::string junk_limit(kMpegJunkBeforeFirstFrame - 1, 'j');
  // In the sample-rate case the odd frame is 144 * 128000 / 48000 = 384 bytes, 4 + 380 here, so
  // the lengths still chain and only the changed rate breaks the run.
  const struct {
    const char* what;
    std::string bytes;
    bool whole;
    std::optional<std::size_t> run;
  } cases[] = {
      {"three frames leading to a fourth header", frames(3) + header(0xfb, 0x90), false, 0},
      {"three frames and no header after them", frames(3) + std::string(500, 'x'), false, std::nullopt},
      {"a run at the last start allowed", junk_limit + frames(4), false, kMpegJunkBeforeFirstFrame - 1},
      {"a run one byte further", junk_limit + "j" + frames(4), false, std::nullopt},
      {"two frames to the end", frames(2), true, 0},
      {"two frames to an ID3v1 tag", frames(2) + id3v1, true, 0},
      {"two frames, but not the file's end", frames(2), false, std::nullopt},
      {"two frames and a byte", frames(2) + "x", true, std::nullopt},
      {"one frame to the end", frames(1), true, std::nullopt},
      {"one frame to an ID3v1 tag", frames(1) + id3v1, true, std::nullopt},
      {"the sample rate changes", frames(2) + header(0xfb, 0x94) + std::string(380, '\0') + frames(2), false,
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_mpeg_frame_run(c.bytes, c.whole), c.run) << c.what;
}

// Gives 10 + `body` bytes. The size goes in four bytes of seven bits each, highest first: 5000 is
// 39 * 128 + 8, so 0, 0, 39, 8.
std::string tag(std::size_t body) {
  std::string head("ID3\x04\x00\x00", 6);
  for (int shift = 21; shift >= 0; shift -= 7) head += static_cast<char>((body >> shift) & 0x7f);
  return head + std::string(body, '\0');
}

TEST(MpegFrameRun, TagsAreSkippedUpToTheirBound) {
  const auto tags = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += tag(20);
    return out;
  };
  // tag(20) is 30 bytes, so the most tags end at 16 * 30 = 480. A tag must end before the file
  // does: one of 30 bytes in a file of 30 is already refused.
  const struct {
    const char* what;
    std::string bytes;
    std::optional<std::uint64_t> audio;
  } cases[] = {
      {"no tag", frames(4), 0},
      {"the most tags", tags(kMostId3v2Tags) + frames(4), kMostId3v2Tags * 30},
      {"one tag more", tags(kMostId3v2Tags + 1) + frames(4), std::nullopt},
      {"a tag to the file's end", tag(20), std::nullopt},
      {"a tag past it", tag(2000).substr(0, 100), std::nullopt},
      {"a broken tag header", std::string("ID3\x04\x00\x00\x80\x00\x00\x00", 10) + frames(4), std::nullopt},
  };
  for (const auto& c : cases) {
    const ReadBytes read = [&c](std::uint64_t offset, std::size_t size) {
      return offset >= c.bytes.size() ? std::string() : c.bytes.substr(offset, size);
    };
    EXPECT_EQ(skip_id3v2_tags(read, c.bytes.size()), c.audio) << c.what;
  }
  // The junk is counted from the end of the tags.
  const std::string junked = tag(5000) + std::string(4000, 'j') + frames(4);
  const ReadBytes read = [&junked](std::uint64_t offset, std::size_t size) { return junked.substr(offset, size); };
  // The frames start 9010 bytes into the file but 4000 past the tag, within the 4096 allowed;
  // counted from the file's front they would be out of reach.
  EXPECT_EQ(find_mpeg_audio(read, junked.size()), 5010u + 4000u);
}

}  // namespace
}  // namespace cuedeck
