// Whether a finished upload holds MPEG audio, as libmpg123 reads it: the
// first frames after any ID3v2 tag must parse one after another. A text,
// picture or WAV file renamed ".mp3" finds no frame; a short song whose
// frames all parse passes.
#pragma once

namespace cuedeck::web {

enum class AudioCheck { mpeg_audio, empty, not_mpeg_audio };

// Reads the open file from its start; leaves its offset anywhere.
AudioCheck check_mpeg_audio(int fd);

}  // namespace cuedeck::web
