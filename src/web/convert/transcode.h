// Inside the converter's process only: a song of a taken format, read from
// a descriptor, decoded with libavformat and libavcodec, mixed to at most
// two channels with libswresample and encoded with libmp3lame as a
// 192 kbit/s MP3 with its title, artist and album in an ID3v2.4 tag and an
// Info frame that gives its exact length. The input's format is forced to
// the one the server sniffed, and only that format's own codecs are
// decoded, so a file cannot steer the decoder to another of libav's many.
#pragma once

#include <string>

#include "web/convert/audio_format.h"

namespace cuedeck::web {

// Reads the seekable `in` from its start, writes the MP3 to `out` (an
// empty, seekable file). False, with `error`, when the song cannot be
// decoded.
bool transcode_to_mp3(int in, int out, AudioFormat format, std::string* error);

// The song's title, artist, album and length (seconds, or null) as one
// JSON line; false, with `error`, when it cannot be read.
bool song_facts_json(int in, AudioFormat format, std::string* json, std::string* error);

// The ID3v2.4 tag, UTF-8 text frames, of the fields that are not empty.
std::string id3v24_tag(const std::string& title, const std::string& artist, const std::string& album);

}  // namespace cuedeck::web
