// What the index keeps of one library file, read as hostile input: its
// format from its first bytes (the sniffer); an MP3's tags (title, artist,
// album, where its cover lies) and length by bounded hand-written code in
// the server, a few small reads whatever the file claims; every other
// format's tags and length by cuedeck-convert --facts, in its confined
// child, since they take the big libraries to read.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "web/library/library_index.h"

namespace cuedeck::web {

// The song at `path` (a regular file, opened without following a link),
// or nullopt when it is no song in a taken format.
std::optional<LibrarySong> read_library_song(const std::string& path);

// An MP3's album and cover, from an ID3v2.3 or 2.4 tag that is not
// unsynchronised as a whole; `read(offset, size)` fetches the bytes.
struct Mp3Extras {
  std::string album;
  std::optional<CoverPlace> cover;
};
Mp3Extras read_mp3_extras(const std::function<std::string(std::uint64_t, std::size_t)>& read);

// An MP3's length from the frames after its tag: exact from an Xing or
// Info frame, else from the first frame's bit rate and the file's size.
std::optional<double> mp3_seconds(const std::string& first_bytes, std::uint64_t file_size, std::size_t audio_start);

}  // namespace cuedeck::web
