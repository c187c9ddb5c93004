// Stream descriptions for the kinds of stream players meet.
#include "player/decoding/stream_description.h"

#include <gtest/gtest.h>

namespace cuedeck::player {
namespace {

// Builds frame infos by hand, without a decoder, and compares the whole line that
// describe_stream() returns. frame() starts from a zeroed struct, so fields it does not set hold
// no garbage.
mpg123_frameinfo2 frame(int version, int layer, long rate, int mode, int bitrate, int vbr, int abr_rate = 0) {
  mpg123_frameinfo2 info{};
  info.version = version;
  info.layer = layer;
  info.rate = rate;
  info.mode = mode;
  info.bitrate = bitrate;
  info.vbr = vbr;
  info.abr_rate = abr_rate;
  return info;
}

TEST(DescribeStream, Kinds) {
  struct Case { mpg123_frameinfo2 info; const char* text; };
  // The bitrate fields are chosen to tell the branches apart: the VBR case carries 192, which must
  // not show, and the ABR case carries 160 beside an abr_rate of 192, which must win.
  const Case cases[] = {
      {frame(MPG123_1_0, 3, 44100, MPG123_M_JOINT, 128, MPG123_CBR),
       "MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo"},
      {frame(MPG123_2_0, 3, 22050, MPG123_M_MONO, 32, MPG123_CBR), "MPEG-2 Layer III, 32 kbit/s, 22.05 kHz, mono"},
      {frame(MPG123_2_5, 3, 8000, MPG123_M_STEREO, 192, MPG123_VBR), "MPEG-2.5 Layer III, VBR, 8 kHz, stereo"},
      {frame(MPG123_1_0, 2, 48000, MPG123_M_DUAL, 160, MPG123_ABR, 192),
       "MPEG-1 Layer II, ABR 192 kbit/s, 48 kHz, dual channel"},
      {frame(MPG123_1_0, 3, 48000, MPG123_M_STEREO, 0, MPG123_CBR), "MPEG-1 Layer III, free format, 48 kHz, stereo"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe_stream(c.info), c.text);
}

}  // namespace
}  // namespace cuedeck::player
