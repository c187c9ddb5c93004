// The name a guest's song gets in the upload folder: made from the file
// name the browser sent, which is outside input. Only the base name is
// kept; control and direction-changing characters are dropped, invalid
// UTF-8 and the characters DOS names never hold become "_", and the name
// ends in ".mp3" so the intake takes it. It never starts with a dot, so it
// can be neither hidden nor mistaken for the drive layer's own files.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::web {

// At most this many characters, ".mp3" included, and this many bytes, so
// that a number can still be added within the file system's 255 bytes.
inline constexpr std::size_t kMaxNameCharacters = 120;
inline constexpr std::size_t kMaxNameBytes = 240;

std::string clean_song_name(std::string_view guest_name);

// The guest's own name for the song, to show on the page: the base name
// without ".mp3", control and direction-changing characters dropped,
// invalid UTF-8 made U+FFFD, at most kMaxNameCharacters characters; empty
// when nothing is left.
std::string shown_song_name(std::string_view guest_name);

// "stem-N.mp3" for a clean name and N >= 2, shortened to stay in the limits.
std::string numbered_song_name(std::string_view clean_name, int number);

}  // namespace cuedeck::web
