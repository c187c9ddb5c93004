// A guest takes back a waiting song: POST /api/remove with the song's id.
// Only the guest who added it may, and only while it waits: the song
// playing has started and stays.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/cp437.h"
#include "base/utf8.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "web/server/guest_server.h"
#include "web/uploads/song_removal.h"
#include "web/views/song_id.h"

namespace cuedeck::web {
namespace {

// Takes waiting songs out on request, and tells guests when a song of theirs was cut off or
// refused. Both routes find the guest by cookie and call remove_song, which checks the id and the
// owner, looks the song up in a fresh listing, and then releases it from the holding or takes its
// file off the drive. The script's route sends the resulting JSON as it is; the form's route turns
// it into a page. Held songs can be released only once hold_songs_in has opened the holding.
constexpr int kNotYours = 403;
constexpr int kNotWaiting = 404;
constexpr int kStarted = 409;

std::string quoted(const std::string& label) { return "\u201c" + label + "\u201d"; }

std::string removed_json(const std::string& label) {
  // With its default handler dump throws on bytes that are not valid UTF-8; this one writes a
  // replacement character instead.
  return nlohmann::json{{"removed", label}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The pointer leads into `listing`, so it is good only while the caller keeps that snapshot.
const QueuedSong* listed_song(const QueueSnapshot& listing, SongKey key) {
  for (const auto& song : listing.queue) {
    if (song.key == key) return &song;
  }
  return nullptr;
}

// The DOS-side name again from the page's UTF-8 form of it.
std::optional<std::string> cp437_of(std::string_view utf8) {
  std::string name;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(utf8, at, code_point);
    // A length of 0 means the text does not decode; leaving then also keeps the loop from standing
    // still, since `at` moves on by that length. One character without a CP437 form fails the
    // whole name.
    const auto code = length == 0 ? std::nullopt : cp437_from_unicode(code_point);
    if (!code) return std::nullopt;
    name.push_back(static_cast<char>(*code));
    at += length;
  }
  return name;
}

// Where the song `key` waiting in `listing` is: its file, or an empty path
// for a song held (the holding has it); none when it is not waiting. A
// song past those listed in full is found again by its DOS-side name.
std::optional<std::filesystem::path> waiting_path(const dos::Drive& drive, const QueueSnapshot& listing,
                                                  SongKey key) {
  if (const auto* song = listed_song(listing, key)) return song->host_path;
  if (!listing.is_waiting(key)) return std::nullopt;
  for (const auto& song : listing.later) {
    if (song.key != key) continue;
    if (song.held) return std::filesystem::path();
    // A song still arriving is looked for in the upload folder, any other in the service root.
    // When the folder, the name or the entry cannot be had, the song counts as not waiting.
    const auto folder = song.arriving ? upload_folder(drive) : service_root(drive);
    const auto name = cp437_of(song.name);
    const auto entry = folder && name ? dos::find_exact_entry(*folder, *name) : std::nullopt;
    if (entry) return entry->host_path();
  }
  return std::nullopt;
}

}  // namespace

void GuestServer::set_control_routes() {
  server_.Post("/api/remove", [this](const httplib::Request& request, httplib::Response& response) {
    const GuestId guest = guest_of(request, response);
    const std::string id = request.has_param("song") ? request.get_param_value("song") : std::string();
    // Giving the guest as owner is what makes remove_song check whose song it is.
    set_answer(response, remove_song(id, guest, false));
  });
  // The same from the page's own form, for a browser without JavaScript.
  server_.Post("/remove", [this](const httplib::Request& request, httplib::Response& response) {
    const GuestId guest = guest_of(request, response);
    const std::string id = request.has_param("song") ? request.get_param_value("song") : std::string();
    const Answer answer = remove_song(id, guest, false);
    const auto reply = nlohmann::json::parse(answer.body, nullptr, false);
    RemovalReport removal;
    removal.removed = answer.status == 200;
    removal.text = removal.removed ? "Removed " + quoted(reply.value("removed", std::string("the song"))) + ": it will not play."
                                   : "Not removed: " + reply.value("error", std::string("error ") + std::to_string(answer.status));
    send_page(response, answer.status, page_for(guest, std::nullopt, removal));
  });
}

bool GuestServer::hold_songs_in(const std::filesystem::path& folder, std::string* error) {
  // Opened first, because the desk and the fair share both work on it. On failure holding_ is
  // null, nothing else has changed, and remove_song's test of holding_ keeps it from being used.
  holding_ = Holding::open(folder, guests_, error);
  if (!holding_) return false;
  desk_.hold_in(holding_.get());
  fair_share_ = std::make_unique<FairShare>(desk_, *holding_, [this] { queue_changed(); });
  queue_changed();
  return true;
}

// Compares the song remembered from the last listing with what plays now. If it is gone, is not
// among the played and its key is nowhere in the listing, a stop cut it off; a key still present
// means the song went back into the queue.
void GuestServer::tell_of_cut_off(const QueueSnapshot& listing) {
  if (last_playing_ && listing.playing != last_playing_->song) {
    const auto& gone = *last_playing_;
    const bool ended = std::find(listing.played.begin(), listing.played.end(), gone.song) != listing.played.end();
    if (!ended && !listing.present_keys().contains(gone.key)) {
      party_.tell(gone.guest, quoted(gone.label) + " was cut off by a stop and will not play.");
    }
  }
  // Forgotten before the early returns below, or the same loss would be told again at the next
  // listing. Only a song with a known guest is remembered.
  last_playing_.reset();
  if (!listing.playing || !listing.playing_key) return;
  const auto note = guests_.note_of(*listing.playing_key);
  if (!note || note->guest.empty()) return;
  last_playing_ = PlayingSong{*listing.playing, *listing.playing_key, note->guest,
                              song_label(listing.playing_details, listing.playing->name)};
}

void GuestServer::tell_of_refused(const QueueSnapshot& listing) {
  const auto root = service_root(drive_);
  if (!root) return;
  for (const auto& song : listing.refused) {
    const auto note = guests_.note_of(song.key);
    if (!note || note->guest.empty()) continue;
    // The reason is worked out anew from the entry and may come back empty, hence the general
    // wording below.
    const auto refusal = dos::why_not_taken_in(song.entry, *root, std::chrono::seconds(0));
    const std::string label = song_label(details_of(*note), utf8_from_cp437(song.entry.dos_name));
    party_.tell(note->guest, quoted(label) + " was refused by the jukebox and will not play: " +
                                 (refusal ? refusal->reason : std::string("it cannot be taken in")) + ".");
  }
}

std::shared_ptr<const QueueSnapshot> GuestServer::fresh_listing() {
  queue_changed();
  return snapshot();
}

std::string GuestServer::label_of(SongKey key) {
  // The shared listing is enough for a name. The queue, the song playing and the guest book are
  // tried in turn, so a song that has just moved on still gets its label.
  const auto listing = snapshot();
  if (const auto* song = listed_song(*listing, key)) return song_label(song->details, song->name);
  if (listing->playing && listing->playing_key == key) {
    return song_label(listing->playing_details, listing->playing->name);
  }
  if (const auto note = guests_.note_of(key)) return song_label(details_of(*note), {});
  return "the song";
}

GuestServer::Answer GuestServer::removal_missed(SongKey key, const std::string& label) {
  // Listed anew, since the song may have started after the last look: playing now gives 409,
  // anything else 404.
  if (fresh_listing()->playing_key == key) {
    return Answer{kStarted, error_json(quoted(label) + " has already started; it cannot be removed")};
  }
  return Answer{kNotWaiting, error_json(quoted(label) + " is no longer waiting")};
}

// Without an `owner` the ownership check is skipped. An id that is well formed but not among the
// owner's songs gets 403, whether or not such a song exists.
GuestServer::Answer GuestServer::remove_song(std::string_view id, const std::optional<GuestId>& owner, bool by_host) {
  const auto key = song_key_of_id(id);
  if (!key) return Answer{400, error_json("no such song")};
  const auto note = guests_.note_of(*key);
  if (owner && !guests_.songs_of(*owner).contains(*key)) {
    return Answer{kNotYours, error_json("that song is not yours to remove")};
  }
  // The note and the label are fetched before the removal, while the song can still be looked up.
  const std::string label = label_of(*key);
  // The intake may move the song into the queue meanwhile: looked for
  // again once where the next listing has it.
  for (int look = 0; look < 2; ++look) {
    const auto path = waiting_path(drive_, *fresh_listing(), *key);
    if (!path) break;
    // A held song has an empty path here, so it must go through the holding and never reach
    // take_out_song. If either way fails, the loop lists afresh and tries once more.
    const bool taken = is_held(*key) ? holding_ && holding_->release(*key, false)
                                     : take_out_song(*path, *key) == TakenOut::removed;
    if (!taken) continue;
    // The listing is marked old before the fair share is woken, so that it does not go by one that
    // still has the song.
    queue_changed();
    if (fair_share_) fair_share_->wake();
    if (by_host && note && !note->guest.empty()) party_.tell(note->guest, quoted(label) + " was removed by the host.");
    return Answer{200, removed_json(label)};
  }
  return removal_missed(*key, label);
}

}  // namespace cuedeck::web
