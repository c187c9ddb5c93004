// Stream description text from libmpg123's frame info; no I/O here.
#include "player/decoding/stream_description.h"

#include <cstdio>

namespace cuedeck::player {
namespace {

// Turns the numeric fields of a frame info into words and joins them into one line. The version,
// layer and mode helpers each return a generic word for a value they do not list, so
// describe_stream() yields a full line even for unknown input. No state is shared.
const char* version_text(int version) {
  switch (version) {
    case MPG123_1_0: return "MPEG-1";
    case MPG123_2_0: return "MPEG-2";
    case MPG123_2_5: return "MPEG-2.5";
  }
  return "MPEG";
}

const char* layer_text(int layer) {
  switch (layer) {
    case 1: return "Layer I";
    case 2: return "Layer II";
    case 3: return "Layer III";
  }
  return "Layer ?";
}

const char* mode_text(int mode) {
  switch (mode) {
    case MPG123_M_STEREO: return "stereo";
    case MPG123_M_JOINT: return "joint stereo";
    case MPG123_M_DUAL: return "dual channel";
    case MPG123_M_MONO: return "mono";
  }
  return "? channels";
}

std::string bitrate_text(const mpg123_frameinfo2& info) {
  char text[48];
  // Tested first, so a VBR stream shows no number even when bitrate is set.
  if (info.vbr == MPG123_VBR) return "VBR";
  if (info.vbr == MPG123_ABR) {
    std::snprintf(text, sizeof text, "ABR %d kbit/s", info.abr_rate);
  } else if (info.bitrate > 0) {
    std::snprintf(text, sizeof text, "%d kbit/s", info.bitrate);
  } else {
    return "free format";
  }
  return text;
}

}  // namespace

std::string describe_stream(const mpg123_frameinfo2& info) {
  char rate[32];
  // %g drops trailing zeros: 44100 gives 44.1, 48000 gives 48.
  std::snprintf(rate, sizeof rate, "%g kHz", static_cast<double>(info.rate) / 1000.0);
  return std::string(version_text(info.version)) + " " + layer_text(info.layer) + ", " + bitrate_text(info) +
         ", " + rate + ", " + mode_text(info.mode);
}

}  // namespace cuedeck::player
