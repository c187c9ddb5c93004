// Whether a finished upload holds MPEG audio: by the rule of
// base/mpeg_frames.h, the one the intake takes songs into the queue by
// (after any ID3v2 tags and at most 4 KiB of other leading data, frames
// following one another, each header exactly where the frame before it
// ends and all of one version, layer and sample rate); and libmpg123, the
// player's decoder, must read those first frames one after another too. A
// program, text, picture or WAV file renamed ".mp3" has no such chain,
// though its bytes may hold a sync word that the decoder alone would take
// for a frame. A short song whose frames run whole to its end passes.
#pragma once

#include <optional>

namespace cuedeck::web {

enum class AudioCheck { mpeg_audio, empty, not_mpeg_audio };

// Reads the open file from its start; leaves its offset anywhere. With
// `seconds`, a song's length goes there when the decoder tells it: exact
// from an Xing or Info frame, else from the bit rate and the file's size.
AudioCheck check_mpeg_audio(int fd, std::optional<double>* seconds = nullptr);

}  // namespace cuedeck::web
