// A guest takes back a waiting song: POST /api/remove with the song's id.
// Only the guest who added it may, and only while it waits: the song
// playing has started and stays.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "web/guest_server.h"
#include "web/song_id.h"
#include "web/song_removal.h"

namespace cuedeck::web {
namespace {

// Takes waiting songs out on request, and tells guests of songs that were cut off while playing.
// remove_song turns the id into a file key, checks the owner, finds the song in a fresh listing
// and takes it out, through holding_ when it is held and from its path otherwise. After a removal
// the kept snapshot is dropped and the fair share is woken. tell_of_cut_off compares each listing
// with the playing song remembered from the call before. hold_songs_in sets up holding_ and
// fair_share_, which remove_song checks before use.
constexpr int kNotYours = 403;
constexpr int kNotWaiting = 404;
constexpr int kStarted = 409;

std::string quoted(const std::string& label) { return "\u201c" + label + "\u201d"; }

std::string removed_json(const std::string& label) {
  // A label may hold bytes that are not valid UTF-8: they are replaced, where the default handler
  // would throw.
  return nlohmann::json{{"removed", label}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The pointer leads into `listing` and is good only as long as that lives. Null means the song is
// not in the queue, which is also so for the one playing.
const QueuedSong* waiting_song(const QueueSnapshot& listing, SongKey key) {
  for (const auto& song : listing.queue) {
    if (song.key == key) return &song;
  }
  return nullptr;
}

}  // namespace

void GuestServer::set_control_routes() {
  server_.Post("/api/remove", [this](const httplib::Request& request, httplib::Response& response) {
    const GuestId guest = guest_of(request, response);
    const std::string id = request.has_param("song") ? request.get_param_value("song") : std::string();
    // Giving the guest as owner turns the ownership check on; an empty owner skips it.
    set_answer(response, remove_song(id, guest, false));
  });
}

bool GuestServer::hold_songs_in(const std::filesystem::path& folder, std::string* error) {
  holding_ = Holding::open(folder, guests_, error);
  if (!holding_) return false;
  desk_.hold_in(holding_.get());
  // Made last, as it is given the opened holding; when opening fails, neither the desk nor the
  // fair share is touched.
  fair_share_ = std::make_unique<FairShare>(desk_, *holding_, [this] { listing_changed(); });
  return true;
}

void GuestServer::tell_of_cut_off(const QueueSnapshot& listing) {
  if (last_playing_ && listing.playing != last_playing_->song) {
    const auto& gone = *last_playing_;
    const bool ended = std::find(listing.played.begin(), listing.played.end(), gone.song) != listing.played.end();
    // A missing song counts as cut off only if it is not among those played and its file is gone
    // too; a file still on the drive may yet play.
    if (!ended && !listing.present_keys().contains(gone.key)) {
      party_.tell(gone.guest, quoted(gone.label) + " was cut off by a stop and will not play.");
    }
  }
  // Cleared before the early returns below, so the same song is not told of twice.
  last_playing_.reset();
  if (!listing.playing || !listing.playing_key) return;
  const auto note = guests_.note_of(*listing.playing_key);
  // A song with no guest behind it is not remembered, as there is nobody to tell.
  if (!note || note->guest.empty()) return;
  last_playing_ = PlayingSong{*listing.playing, *listing.playing_key, note->guest,
                              song_label(listing.playing_details, listing.playing->name)};
}

void GuestServer::listing_changed() {
  std::lock_guard lock(snapshot_mutex_);
  snapshot_.reset();
}

// Tries the queue, the song playing and then the guest book's note, so a song that has left the
// listing can still be named.
std::string GuestServer::label_of(SongKey key) {
  const QueueSnapshot listing = snapshot();
  if (const auto* song = waiting_song(listing, key)) return song_label(song->details, song->name);
  if (listing.playing && listing.playing_key == key) return song_label(listing.playing_details, listing.playing->name);
  if (const auto note = guests_.note_of(key)) return song_label(details_of(*note), {});
  return "the song";
}

GuestServer::Answer GuestServer::removal_missed(SongKey key, const std::string& label) {
  // Listed anew, since the song may have started between the last look and now: that is 409,
  // anything else 404.
  const QueueSnapshot fresh = desk_.listing();
  if (fresh.playing_key == key) {
    return Answer{kStarted, error_json(quoted(label) + " has already started; it cannot be removed")};
  }
  return Answer{kNotWaiting, error_json(quoted(label) + " is no longer waiting")};
}

GuestServer::Answer GuestServer::remove_song(std::string_view id, const std::optional<GuestId>& owner, bool by_host) {
  const auto key = song_key_of_id(id);
  if (!key) return Answer{400, error_json("no such song")};
  const auto note = guests_.note_of(*key);
  // Checked before the queue is searched, so another guest's song gets the same 403 whether it
  // waits or not.
  if (owner && !guests_.songs_of(*owner).contains(*key)) {
    return Answer{kNotYours, error_json("that song is not yours to remove")};
  }
  // Fetched before the removal, while the listing can still name the song.
  const std::string label = label_of(*key);
  // The intake may move the song into the queue meanwhile: looked for
  // again once where the next listing has it.
  for (int look = 0; look < 2; ++look) {
    const QueueSnapshot fresh = desk_.listing();
    const QueuedSong* song = waiting_song(fresh, *key);
    if (!song) break;
    const bool taken = is_held(*key) ? holding_ && holding_->release(*key, false)
                                     : take_out_song(song->host_path, *key) == TakenOut::removed;
    // The song was there but could not be taken: the second look gets its new path, and after two
    // misses removal_missed words the answer.
    if (!taken) continue;
    listing_changed();
    if (fair_share_) fair_share_->wake();
    // Only a removal by the host is told; a guest who takes back a song has the answer itself.
    if (by_host && note && !note->guest.empty()) party_.tell(note->guest, quoted(label) + " was removed by the host.");
    return Answer{200, removed_json(label)};
  }
  return removal_missed(*key, label);
}

}  // namespace cuedeck::web
