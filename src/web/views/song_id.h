// A song's id in the API: its file identity as 48 hex digits, what a
// guest or the host names a song by to remove it. Names may repeat
// between the queue and the upload folder; the identity does not.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "web/guests/guest_book.h"

namespace cuedeck::web {

std::string song_id(SongKey key);
// None for anything song_id does not make.
std::optional<SongKey> song_key_of_id(std::string_view id);

}  // namespace cuedeck::web
