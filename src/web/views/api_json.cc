// JSON with nlohmann-json. Names come from guests and the drive: invalid
// UTF-8 is replaced rather than failing the answer.
#include "web/views/api_json.h"

#include <nlohmann/json.hpp>

#include "web/views/jukebox_state.h"
#include "web/views/song_id.h"

namespace cuedeck::web {
namespace {

using nlohmann::json;

// Every answer leaves through here, since dump's default handler throws on invalid UTF-8. The -1
// keeps the JSON on one line, and `false` leaves non-ASCII characters unescaped.
std::string text_of(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Tests for presence, not for truth: a wait of 0.0 seconds stays 0.0 and does not become null.
template <typename T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// Plain strings have no separate "absent" state, so an empty one counts as missing.
json or_null(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

// Cuts at the last dot only: "Two.dots.mp3" becomes "Two.dots". A dot in first place is kept, as
// cutting ".mp3" would leave an empty label.
std::string_view without_extension(std::string_view file) {
  const auto dot = file.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? file : file.substr(0, dot);
}

// The fields every song has, beside its own.
json song_json(std::string_view file, const SongDetails& details) {
  return json{{"name", file},
              {"file", file},
              {"label", song_label(details, file)},
              {"title", or_null(details.names.title)},
              {"artist", or_null(details.names.artist)},
              {"by", or_null(details.by)},
              {"house_pick", details.house_pick},
              {"seconds", or_null(details.seconds)}};
}

// Ownership goes by key, not by name, so another guest's song of the same name is not marked as
// mine. `place` counts from 1.
json queued_json(const QueuedSong& song, const GuestView& guest, std::size_t place, std::optional<double> starts_in) {
  json entry = song_json(song.name, song.details);
  entry["id"] = song_id(song.key);
  entry["mine"] = guest.songs.contains(song.key);
  entry["arriving"] = song.arriving;
  entry["held"] = song.held;
  entry["place"] = place;
  entry["starts_in"] = or_null(starts_in);
  return entry;
}

// A wait that goes on past a song of `length`: unknown from the first
// unknown length on.
void wait_past(std::optional<double>& wait, std::optional<double> length) {
  // Once empty, `wait` stays empty, because both values are needed to go on. From 140 with a
  // length of 180 it becomes 320; an unknown length then clears it for every song after, even
  // those whose length is known.
  if (wait && length) {
    *wait += *length;
  } else {
    wait.reset();
  }
}

// The songs listed in full, then the guest's own among the rest, each with
// its place: a guest finds their songs however long the queue.
json queue_songs(const QueueSnapshot& snapshot, const GuestView& guest, const std::vector<std::optional<double>>& starts) {
  // `starts` must hold one entry for each song in snapshot.queue, as it is indexed without a
  // check.
  json queue = json::array();
  for (std::size_t i = 0; i < snapshot.queue.size(); ++i) {
    queue.push_back(queued_json(snapshot.queue[i], guest, i + 1, starts[i]));
  }
  // Without songs of their own the guest gets nothing from `later`, so the walk is skipped.
  if (guest.songs.empty() || snapshot.later.empty()) return queue;
  // The last estimate is when the last listed song begins; adding its length gives the start of
  // the first later song. A last song starting at 320 and lasting 100 gives 420. Without any
  // listed song the wait is unknown.
  std::optional<double> wait = starts.empty() ? std::nullopt : starts.back();
  if (!snapshot.queue.empty()) wait_past(wait, snapshot.queue.back().details.seconds);
  for (std::size_t i = 0; i < snapshot.later.size(); ++i) {
    const LaterSong& song = snapshot.later[i];
    if (guest.songs.contains(song.key)) {
      // Only the length and the held flag are filled in, so title, artist and by come out null and
      // the label falls back to the file name.
      QueuedSong shown{song.name, song.key, song.arriving, {}, {}};
      shown.details.seconds = song.seconds;
      shown.held = song.held;
      // Places count the songs passed over too: with 3 listed songs, the second later song has
      // place 5.
      queue.push_back(queued_json(shown, guest, snapshot.queue.size() + i + 1, wait));
    }
    // Outside the `if`, because other guests' songs take up time as well.
    wait_past(wait, song.seconds);
  }
  return queue;
}

// Empty when the stamp is no valid time. The result is negative when the stamp lies ahead of
// `now`.
std::optional<double> elapsed_since(const std::string& stamp, std::int64_t now) {
  const auto started = stamp_seconds(stamp);
  if (!started) return std::nullopt;
  return static_cast<double>(now - *started);
}

}  // namespace

// An artist without a title is passed over, and the guest's own name for the song is tried next.
// The text is not HTML-escaped here.
std::string song_label(const SongDetails& details, std::string_view file) {
  const auto& names = details.names;
  if (!names.title.empty() && !names.artist.empty()) return names.artist + " \u2013 " + names.title;
  if (!names.title.empty()) return names.title;
  if (!details.given_name.empty()) return details.given_name;
  return std::string(without_extension(file));
}

// Works from the state outwards: the log's events and the elapsed time give the state, the state
// decides whether there is time left, and that time feeds the start estimates that queue_songs
// needs.
std::string queue_json(const QueueSnapshot& snapshot, const GuestView& guest, std::int64_t now) {
  HistoryEvents history;
  history.any_line = snapshot.history_any_line;
  history.ended = snapshot.history_ended;
  history.playing = snapshot.playing;
  const auto elapsed = snapshot.playing ? elapsed_since(snapshot.playing->stamp, now) : std::nullopt;
  const auto& playing_seconds = snapshot.playing_details.seconds;
  const JukeboxState state =
      judged_by_run_state(jukebox_state(history, playing_seconds, elapsed), snapshot.run_state, history);
  // Time left is given only while the state is playing, so a song judged to be over shows null.
  const auto left = state == JukeboxState::playing ? seconds_left(playing_seconds, elapsed) : std::nullopt;
  // One entry per listed song, unknown lengths included, so that the estimates line up with
  // snapshot.queue by index.
  std::vector<std::optional<double>> lengths;
  for (const auto& song : snapshot.queue) lengths.push_back(song.details.seconds);

  int waiting_mine = 0;
  for (const auto& song : snapshot.queue) waiting_mine += guest.songs.contains(song.key) ? 1 : 0;
  if (!guest.songs.empty()) {
    for (const auto& song : snapshot.later) waiting_mine += guest.songs.contains(song.key) ? 1 : 0;
  }
  json playing = nullptr;
  if (snapshot.playing) {
    playing = song_json(snapshot.playing->name, snapshot.playing_details);
    playing["at"] = snapshot.playing->stamp;
    playing["mine"] = snapshot.playing_key.has_value() && guest.songs.contains(*snapshot.playing_key);
    playing["left"] = or_null(left);
    // When there is no vote to show, these keys are absent altogether rather than null.
    if (guest.skip.song) {
      playing["skip"] = *guest.skip.song;
      playing["votes"] = guest.skip.votes;
      playing["votes_needed"] = guest.skip.needed;
      playing["voted"] = guest.skip.voted;
    }
  }
  const json queue = queue_songs(snapshot, guest, start_estimates(state, left, lengths));
  json played = json::array();
  // played_details runs parallel to played and must be at least as long.
  for (std::size_t i = 0; i < snapshot.played.size(); ++i) {
    json entry = song_json(snapshot.played[i].name, snapshot.played_details[i]);
    entry["at"] = snapshot.played[i].stamp;
    played.push_back(entry);
  }
  // `queue` already includes the guest's own later songs, so those are not counted as unlisted: 10
  // waiting, 3 listed and 1 of the guest's own gives 6. The shift by 20 turns bytes into whole
  // mebibytes, rounded down.
  return text_of(json{
      {"ready", snapshot.drive_ready},
      {"jukebox", state_name(state)},
      {"now_playing", playing},
      {"queue", queue},
      {"queue_total", snapshot.waiting_count()},
      {"queue_not_listed", snapshot.waiting_count() - queue.size()},
      {"recently_played", played},
      {"you", {{"waiting", waiting_mine},
               {"per_guest", guest.per_guest},
               {"max_mb", guest.max_song_bytes >> 20},
               {"pin_required", guest.pin_required},
               {"pin_accepted", guest.pin_accepted},
               {"nickname", or_null(guest.nickname)},
               {"room", guest.room},
               {"notices", guest.notices},
               {"refused", guest.refused}}},
  });
}

std::string nickname_json(const std::optional<std::string>& nickname) {
  return text_of(json{{"nickname", or_null(nickname)}});
}

std::string upload_json(const std::vector<SongOutcome>& outcomes, const std::string& error) {
  // Made as arrays from the start, since a default json value would be written as null, not [],
  // when nothing is added.
  json songs = json::array();
  json refused = json::array();
  for (const auto& outcome : outcomes) {
    if (outcome.status == SongStatus::accepted) {
      songs.push_back(json{{"file", outcome.file}, {"name", outcome.name}});
    } else {
      // The status goes out as the enum's number, so renumbering SongStatus changes what clients
      // receive.
      refused.push_back(json{{"file", outcome.file}, {"status", static_cast<int>(outcome.status)}, {"reason", outcome.reason}});
    }
  }
  json answer{{"songs", songs}, {"refused", refused}};
  if (!error.empty()) answer["error"] = error;
  return text_of(answer);
}

std::string error_json(const std::string& reason) { return text_of(json{{"error", reason}}); }

}  // namespace cuedeck::web
