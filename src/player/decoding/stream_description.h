// The one-line description of an MPEG audio stream that the player prints:
// version, layer, bit rate, sampling rate and channel mode.
#pragma once

#include <mpg123.h>

#include <string>

namespace cuedeck::player {

// "MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, joint stereo"
std::string describe_stream(const mpg123_frameinfo2& info);

}  // namespace cuedeck::player
