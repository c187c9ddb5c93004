// Taking a waiting song off the drive for a guest or the host. The song
// is first renamed to a hidden name in its own folder, in one step the
// service cannot race: from then on neither the intake nor the service
// can pick it. Only then is it checked to be the very song meant (its
// file identity) and removed; another file found under the name is put
// back as it was.
#pragma once

#include <filesystem>

#include "web/guests/guest_book.h"

namespace cuedeck::web {

enum class TakenOut {
  removed,
  gone,  // not there as that song: moved on (playing), or removed already
};

TakenOut take_out_song(const std::filesystem::path& path, SongKey key);

}  // namespace cuedeck::web
