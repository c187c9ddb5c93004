// Reading the queue through the drive layer's listing and play order.
#include "web/views/queue_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>

#include "base/cp437.h"
#include "dos/file_times.h"
#include "dos/folder_listing.h"
#include "dos/play_queue.h"
#include "dos/refusal_report.h"
#include "dos/upload_links.h"
#include "words/service_paths.h"

namespace cuedeck::web {
namespace {

struct ListedSong {
  dos::FolderEntry entry;
  SongKey key;
};

std::string folder_pattern(std::string_view folder) {
  return std::string(folder) + "\\" + std::string(paths::kSongPattern);
}

// The files, links among them, that `*.mp3` matches in a folder of the
// drive, in arrival order: what `dir /b` picks before its play order.
std::vector<dos::FolderEntry> matching_files(const dos::Drive& drive, std::string_view folder) {
  const auto location = drive.locate(folder_pattern(folder));
  if (!location) return {};
  auto entries = dos::match_entries(location->folder, location->name, true);
  std::erase_if(entries, [](const dos::FolderEntry& entry) { return entry.is_folder; });
  return entries;
}

// The files `dir /b *.mp3` names in a folder, in the order the service plays
// them (dos/play_queue.h); with a settle time of zero, also those still
// being written. A file the intake has left for good is none of them: it
// goes into `refused`, when given.
std::vector<ListedSong> listed_songs(const dos::Drive& drive, std::string_view folder,
                                     std::chrono::seconds settle_time, const dos::LeftForGood* left = nullptr,
                                     std::vector<RefusedSong>* refused = nullptr) {
  std::vector<ListedSong> songs;
  for (auto& entry : dos::play_order(matching_files(drive, folder), settle_time, dos::wall_clock_ns())) {
    // A link the intake refuses is no song to come, and what it leads to
    // is not shown (dos/upload_links.h).
    const bool refused_link = dos::is_refused_link(entry);
    if (refused_link && entry.is_symlink) continue;
    auto key = key_of(entry.host_path());
    if (!key) continue;
    if (refused_link || (left && left->contains(entry))) {
      if (!refused) continue;
      refused->push_back(RefusedSong{*key, std::move(entry)});
    } else {
      songs.push_back(ListedSong{std::move(entry), *key});
    }
  }
  return songs;
}

// The first songs in full, the rest in brief.
void add_song(QueueSnapshot& snapshot, const ListedSong& song, bool arriving) {
  snapshot.waiting_sorted.push_back(song.key);
  if (snapshot.queue.size() < kQueueListed) {
    snapshot.queue.push_back(
        QueuedSong{utf8_from_cp437(song.entry.dos_name), song.key, arriving, song.entry.host_path(), {}});
  } else {
    snapshot.later.push_back(LaterSong{utf8_from_cp437(song.entry.dos_name), song.key, arriving, std::nullopt});
  }
}

// Both lists are in listing order already; the queue keeps its own order
// and each arriving song goes in where its arrival puts it.
void merge_into(QueueSnapshot& snapshot, const std::vector<ListedSong>& queue, const std::vector<ListedSong>& arriving) {
  std::size_t q = 0, a = 0;
  snapshot.waiting_sorted.reserve(queue.size() + arriving.size());
  while (q < queue.size() || a < arriving.size()) {
    const bool take_arriving =
        q == queue.size() || (a < arriving.size() && dos::arrives_before(arriving[a].entry, queue[q].entry));
    if (take_arriving) {
      add_song(snapshot, arriving[a++], true);
    } else {
      add_song(snapshot, queue[q++], false);
    }
  }
  std::sort(snapshot.waiting_sorted.begin(), snapshot.waiting_sorted.end());
  snapshot.later.shrink_to_fit();
}

std::optional<std::filesystem::path> playing_path(const dos::Drive& drive) {
  const auto folder = drive.find(paths::kPlayFolder);
  if (!folder) return std::nullopt;
  for (const auto& entry : dos::list_folder(*folder)) {
    if (entry.is_file) return entry.host_path();
  }
  return std::nullopt;
}

}  // namespace

std::optional<SongKey> key_of(const std::filesystem::path& host_path) {
  struct statx info;
  if (::statx(AT_FDCWD, host_path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, &info) != 0) {
    return std::nullopt;
  }
  const std::int64_t born = (info.stx_mask & STATX_BTIME) != 0
                                ? static_cast<std::int64_t>(info.stx_btime.tv_sec) * 1000000000 + info.stx_btime.tv_nsec
                                : 0;
  return SongKey{::makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino, born};
}

std::optional<std::filesystem::path> upload_folder(const dos::Drive& drive) { return drive.find(paths::kUploadFolder); }
std::optional<std::filesystem::path> service_root(const dos::Drive& drive) { return drive.find(paths::kServiceRoot); }

bool QueueSnapshot::is_waiting(SongKey key) const {
  return std::binary_search(waiting_sorted.begin(), waiting_sorted.end(), key);
}

std::set<SongKey> QueueSnapshot::waiting_among(const std::set<SongKey>& songs) const {
  std::set<SongKey> keys;
  for (const auto& song : songs) {
    if (is_waiting(song)) keys.insert(song);
  }
  return keys;
}

void QueueSnapshot::add_held(std::string name, SongKey key, std::filesystem::path path) {
  waiting_sorted.insert(std::upper_bound(waiting_sorted.begin(), waiting_sorted.end(), key), key);
  if (queue.size() < kQueueListed && later.empty()) {
    QueuedSong song{std::move(name), key, false, std::move(path), {}};
    song.held = true;
    queue.push_back(std::move(song));
  } else {
    later.push_back(LaterSong{std::move(name), key, false, std::nullopt, true});
  }
}

std::set<SongKey> QueueSnapshot::waiting_keys() const { return {waiting_sorted.begin(), waiting_sorted.end()}; }

std::set<SongKey> QueueSnapshot::present_keys() const {
  std::set<SongKey> keys = waiting_keys();
  if (playing_key) keys.insert(*playing_key);
  return keys;
}

QueueSnapshot read_queue(const dos::Drive& drive) {
  QueueSnapshot snapshot;
  snapshot.listed_at = std::chrono::steady_clock::now();
  const auto root = service_root(drive);
  snapshot.drive_ready = root.has_value() && upload_folder(drive).has_value();
  if (!snapshot.drive_ready) return snapshot;
  // A song in the upload folder shows as soon as it is there, though the
  // intake takes it only once it has settled; the queue lists settled ones.
  // Those the intake has refused for good are no songs to come; the
  // intake's memory of them says which (dos/refusal_report.h).
  const auto left = dos::LeftForGood::read(*root);
  merge_into(snapshot, listed_songs(drive, paths::kServiceRoot, drive.settle_time()),
             listed_songs(drive, paths::kUploadFolder, std::chrono::seconds(0), &left, &snapshot.refused));
  snapshot.playing_path = playing_path(drive);
  if (snapshot.playing_path) snapshot.playing_key = key_of(*snapshot.playing_path);
  const auto log = drive.find(paths::kHistory);
  HistoryEvents events = read_history_events(log ? read_history_tail(*log, kHistoryTailBytes) : std::string(), kPlayedShown);
  snapshot.playing = std::move(events.playing);
  snapshot.played = std::move(events.played);
  snapshot.played_details.resize(snapshot.played.size());
  snapshot.history_any_line = events.any_line;
  snapshot.history_ended = events.ended;
  return snapshot;
}

}  // namespace cuedeck::web
