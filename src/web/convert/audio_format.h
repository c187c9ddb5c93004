// Which kind of song a file is, told from its first bytes alone: MP3, or
// one of the formats phones record and store (M4A, AAC, FLAC, Ogg Vorbis,
// Opus, WAV, AIFF), which are converted to MP3 before they reach the
// upload folder. Each format's header is read by hand and checked for
// values a real file has (a WAV's sample format and rate, a FLAC's stream
// info, an Ogg stream's first packet, an M4A's brand), so a picture, a
// program or a video renamed ".mp3" or ".m4a" is refused before the rest
// of it is read. At most kSniffBytes are looked at.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cuedeck::web {

enum class AudioFormat { mp3, m4a, aac, flac, ogg_vorbis, opus, wav, aiff };

// The most bytes of a file the verdict needs.
inline constexpr std::size_t kSniffBytes = 64 * 1024;

struct SniffVerdict {
  enum class Kind { need_more, song, not_a_song } kind = Kind::need_more;
  AudioFormat format = AudioFormat::mp3;
  // An ID3v2 tag runs past the bytes given: taken for MP3 for now, to be
  // told again from the bytes after the tag (at this offset) once there.
  std::optional<std::size_t> look_again_at;
};

// `head` is the file's first bytes; `whole_file` when they are all of it.
// need_more only while head is shorter than kSniffBytes and not the whole
// file.
SniffVerdict sniff_audio_format(std::string_view head, bool whole_file);

// How the format is named to the converter ("flac", "wav"...).
std::string_view format_name(AudioFormat format);
std::optional<AudioFormat> format_named(std::string_view name);

// What the page and the API say the jukebox takes.
inline constexpr std::string_view kTakenFormats = "MP3, M4A, AAC, FLAC, Ogg Vorbis, Opus, WAV or AIFF";

}  // namespace cuedeck::web
