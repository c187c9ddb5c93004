// JSON with nlohmann-json. Names come from guests and the drive: invalid
// UTF-8 is replaced rather than failing the answer.
#include "web/api_json.h"

#include <nlohmann/json.hpp>

namespace cuedeck::web {
namespace {

using nlohmann::json;

// Indent -1 puts the answer on one line, and false leaves non-ASCII letters as UTF-8 rather than
// escapes. Invalid bytes become U+FFFD; the library's default handler would throw on them, and one
// bad name would cost the whole answer.
std::string text_of(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json history_song(const HistorySong& song) { return json{{"name", song.name}, {"at", song.stamp}}; }

}  // namespace

std::string queue_json(const QueueSnapshot& snapshot, const GuestView& guest) {
  json queue = json::array();
  int waiting_mine = 0;
  for (const auto& song : snapshot.queue) {
    // Ownership is looked up by the song's key, which is itself left out of the answer.
    const bool mine = guest.songs.contains(song.key);
    waiting_mine += mine ? 1 : 0;
    queue.push_back(json{{"name", song.name}, {"mine", mine}, {"arriving", song.arriving}});
  }
  // Stays null when nothing plays, so now_playing is present either way.
  json playing = nullptr;
  if (snapshot.playing) {
    playing = history_song(*snapshot.playing);
    // A playing song without a key counts as not the guest's; has_value() has to come before the
    // dereference.
    playing["mine"] = snapshot.playing_key.has_value() && guest.songs.contains(*snapshot.playing_key);
  }
  json played = json::array();
  for (const auto& song : snapshot.played) played.push_back(history_song(song));
  // max_mb is in whole mebibytes, rounded down: 20971520 >> 20 gives 20, and one byte less gives
  // 19.
  return text_of(json{
      {"ready", snapshot.drive_ready},
      {"now_playing", playing},
      {"queue", queue},
      {"recently_played", played},
      {"you", {{"waiting", waiting_mine},
               {"per_guest", guest.per_guest},
               {"max_mb", guest.max_song_bytes >> 20},
               {"pin_required", guest.pin_required},
               {"pin_accepted", guest.pin_accepted}}},
  });
}

std::string upload_json(const std::vector<SongOutcome>& outcomes, const std::string& error) {
  json songs = json::array();
  json refused = json::array();
  for (const auto& outcome : outcomes) {
    if (outcome.status == SongStatus::accepted) {
      songs.push_back(json{{"file", outcome.file}, {"name", outcome.name}});
    } else {
      refused.push_back(json{{"file", outcome.file}, {"status", static_cast<int>(outcome.status)}, {"reason", outcome.reason}});
    }
  }
  json answer{{"songs", songs}, {"refused", refused}};
  // The key is left out when there is no error text, so a reader can go by its presence.
  if (!error.empty()) answer["error"] = error;
  return text_of(answer);
}

std::string error_json(const std::string& reason) { return text_of(json{{"error", reason}}); }

}  // namespace cuedeck::web
