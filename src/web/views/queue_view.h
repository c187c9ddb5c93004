// What the page shows of the jukebox, read from the drive: the songs in
// the order the service will play them, the song playing now and the songs
// played before. The queue is what the interpreter's `dir /b *.mp3` lists
// in the service root, the very listing the service picks its next song
// from; songs still in the upload folder follow by their arrival, which
// the intake keeps when it moves them in.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/service_control.h"
#include "web/guests/guest_book.h"
#include "web/views/history_events.h"

namespace cuedeck::web {

// What the page shows of a song beyond its DOS-side name.
struct SongDetails {
  TagNames names;
  std::string given_name;  // the guest's own name for it, when it came through the page
  std::optional<double> seconds;
  std::optional<std::string> by;  // the nickname of the guest who added it
  bool house_pick = false;        // added by the page itself when the queue ran dry
};

struct QueuedSong {
  std::string name;     // the DOS-side name the service shows, as UTF-8
  SongKey key;
  bool arriving = false;  // still in the upload folder, taken at the next intake
  std::filesystem::path host_path;
  SongDetails details;
  bool held = false;  // held back by the fair share, not yet on the drive
};

// A song waiting past the first kQueueListed: enough to count it, find a
// guest's own and estimate when it starts, no more, so a folder of 100,000
// files costs little per song.
struct LaterSong {
  std::string name;
  SongKey key;
  bool arriving = false;
  std::optional<double> seconds;  // when its upload told
  bool held = false;              // held back by the fair share
};

// The songs waiting listed in full; the rest are counted and looked up.
inline constexpr std::size_t kQueueListed = 200;

// A file in the upload folder the intake has left there for good (see
// dos::LeftForGood): not a song to come.
struct RefusedSong {
  SongKey key;
  dos::FolderEntry entry;
};

struct QueueSnapshot {
  std::vector<QueuedSong> queue;  // in play order, the first kQueueListed waiting
  std::vector<LaterSong> later;   // in play order, the rest
  std::vector<SongKey> waiting_sorted;  // every song waiting, by key
  std::vector<RefusedSong> refused;     // left out of the queue
  std::optional<HistorySong> playing;
  std::optional<SongKey> playing_key;
  std::optional<std::filesystem::path> playing_path;
  SongDetails playing_details;
  std::vector<HistorySong> played;  // newest first
  std::vector<SongDetails> played_details;  // beside `played`
  bool history_any_line = false;  // the history has a dated line
  bool history_ended = false;     // its last word: the service terminated
  std::chrono::steady_clock::time_point listed_at;
  bool drive_ready = true;  // the service's folders are there
  // Whether a service holds the drive's run lock, looked at with each
  // listing; a listing lives only a moment, so a stop shows within it.
  dos::RunState run_state = dos::RunState::unknown;

  // Songs waiting, listed or later.
  std::size_t waiting_count() const { return queue.size() + later.size(); }
  // A song the fair share holds, after every song listed so far: in full
  // while fewer than kQueueListed are and none is past them, so each keeps
  // its place.
  void add_held(std::string name, SongKey key, std::filesystem::path path);
  bool is_waiting(SongKey key) const;
  // Those of `songs` that are waiting.
  std::set<SongKey> waiting_among(const std::set<SongKey>& songs) const;
  // Songs waiting: queued or arriving.
  std::set<SongKey> waiting_keys() const;
  // Songs anywhere on the drive: waiting or playing.
  std::set<SongKey> present_keys() const;
};

inline constexpr std::size_t kPlayedShown = 10;
// Enough of the log's end for the song playing and those played before.
inline constexpr std::size_t kHistoryTailBytes = 64 * 1024;

QueueSnapshot read_queue(const dos::Drive& drive);

// The host folders of the upload folder and of the service root.
std::optional<std::filesystem::path> upload_folder(const dos::Drive& drive);
std::optional<std::filesystem::path> service_root(const dos::Drive& drive);

std::optional<SongKey> key_of(const std::filesystem::path& host_path);

}  // namespace cuedeck::web
