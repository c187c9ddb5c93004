// The JSON answers of the API, shared by the page and by scripts:
// GET /api/queue and POST /api/upload (documented in docs/guest-page.md).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "web/guests/guest_book.h"
#include "web/uploads/song_desk.h"
#include "web/views/queue_view.h"

namespace cuedeck::web {

// Skip by vote, as the asking guest sees it: none when voting is off or
// nothing plays.
struct SkipVoteView {
  std::optional<std::string> song;  // the song playing, as a vote names it
  int votes = 0;
  int needed = 0;
  bool voted = false;  // this guest has
};

struct GuestView {
  std::set<SongKey> songs;  // the asking guest's
  int per_guest = 0;
  std::uint64_t max_song_bytes = 0;
  bool pin_required = false;
  bool pin_accepted = false;
  std::optional<std::string> nickname;
  int room = 0;  // songs the guest may still add now
  std::vector<std::string> notices;  // what befell the guest's songs, oldest first
  bool refused = false;              // the host has refused the guest's songs
  SkipVoteView skip;
};

// What to show for a song: "Artist – Title" when its tags have both, the
// title alone, else the guest's own name for it, else the DOS-side name
// without its extension.
std::string song_label(const SongDetails& details, std::string_view file);

// `now`: seconds since the epoch, for the time left and the estimates.
std::string queue_json(const QueueSnapshot& snapshot, const GuestView& guest, std::int64_t now);

// POST /api/nickname's answer.
std::string nickname_json(const std::optional<std::string>& nickname);

// `error`: why the request as a whole failed, empty when it did not.
std::string upload_json(const std::vector<SongOutcome>& outcomes, const std::string& error);

std::string error_json(const std::string& reason);

}  // namespace cuedeck::web
