// The crash harness's test songs: each file's content carries its own id,
// body length and checksum, so a truncated, mixed-up or foreign file is
// told apart from a whole song.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck::testing {

// intro.dat is a song too, with an id of its own that no upload gets.
inline constexpr int kIntroId = 0;

enum class SongState {
  whole,      // header, length and checksum agree
  truncated,  // fewer body bytes than the header promises
  corrupt,    // as long or longer, but not the body of that id
  garbled,    // no readable header: empty, cut inside it, or no song at all
  missing,    // the file could not be opened
};

struct SongCheck {
  SongState state = SongState::garbled;
  std::optional<int> id;  // whenever the header could be read
};

// A song of `body_size` bytes after its header; the body depends on the id
// only, so a body of another song never passes as this one.
std::string song_content(int id, std::size_t body_size);
SongCheck check_song(std::string_view content);
// The id from the header alone, for a look at a file without reading it all.
std::optional<int> song_id_from_header(std::string_view start_of_content);

std::string_view state_name(SongState state);
std::optional<SongState> state_from_name(std::string_view name);

}  // namespace cuedeck::testing
