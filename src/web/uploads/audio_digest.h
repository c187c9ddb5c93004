// A song's audio digest: SHA-256 (nettle) of its MPEG frames, from the
// first run of frames past any ID3v2 tags to the end, less an ID3v1 tag
// there. Tags are left out, so a copy re-tagged or renamed is the same
// song; a song cut or encoded anew is another.
#pragma once

#include <optional>
#include <string>

namespace cuedeck::web {

// 64 hex digits; nullopt when the file cannot be read or holds no frames.
std::optional<std::string> audio_digest(int fd);

}  // namespace cuedeck::web
