// The guest server's library routes: GET /api/library?q=WORDS, the covers,
// and POST /api/library/add, which copies a library song into the upload
// folder through an UploadBatch, as an upload's bytes would arrive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>

#include "base/journal.h"
#include "base/read_at.h"
#include "base/unique_fd.h"
#include "web/server/guest_server.h"

namespace cuedeck::web {
namespace {

constexpr int kResultsShown = 30;
// A song is copied through a buffer of this size, so a long file needs no more memory here than a
// short one.
constexpr std::size_t kCopyChunk = 64 * 1024;
// A song added from the library within this long counts as played lately.
constexpr std::int64_t kLatelySeconds = 3 * 3600;
constexpr const char* kJson = "application/json; charset=utf-8";

// An absent tag goes out as JSON null, so the page can tell it from a text.
nlohmann::json text_or_null(const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(text); }

// Takes decimal digits only; an empty text, a sign or a space gives nothing. Eighteen digits at
// most keep the sum within 64 bits, so the multiplication cannot overflow.
std::optional<std::int64_t> id_in(std::string_view text) {
  std::int64_t id = 0;
  if (text.empty() || text.size() > 18) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

// The MIME type is only what the tag or the index says, so the picture's first bytes must agree
// with it. Empty bytes and other types fail.
bool is_picture(std::string_view bytes, const std::string& mime) {
  if (mime == "image/jpeg") return bytes.starts_with("\xff\xd8\xff");
  return mime == "image/png" && bytes.starts_with("\x89PNG\r\n\x1a\n");
}

}  // namespace

// On each early return library_ stays null, which the routes answer with 404 while the rest of the
// server runs on.
void GuestServer::open_library() {
  if (settings_.library_folders.empty()) return;
  std::string error;
  std::string file = ":memory:";
  if (settings_.state_folder) {
    // The state folder is made here when missing, as for the guest book.
    const auto place = StateFile::in_folder(*settings_.state_folder, "library.sqlite", &error);
    if (!place) {
      write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error + "; guests cannot search the library");
      return;
    }
    file = place->path().string();
  }
  auto index = LibraryIndex::open(file, &error);
  if (!index) {
    write_journal_line(STDERR_FILENO, JournalPriority::error, "cuedeck-web: " + error + "; guests cannot search the library");
    return;
  }
  library_ = std::make_unique<LibraryShelf>(settings_.library_folders, std::move(index));
  library_->start();
  // The house's picks come last because both callbacks use library_, which has to exist by then.
  if (settings_.never_silent.count() > 0) {
    guests_.set_nickname(kHouseGuest, "the house");
    house_picks_ = std::make_unique<HousePicks>(
        settings_.never_silent, [this] { return is_silent(); }, [this] { add_house_pick(); });
  }
}

// Waiting for ready() keeps the house from choosing out of an index whose first scan is still
// under way.
bool GuestServer::is_silent() {
  const auto listing = snapshot();
  return listing->drive_ready && listing->waiting_count() == 0 && !listing->playing && !listing->history_ended &&
         library_->ready();
}

// The pick goes the same way as a guest's song, under the house's own guest id, but takes no
// upload slot. Its key is then kept in house_pick_, so that give_way_to_guests() can find it in
// the queue.
void GuestServer::add_house_pick() {
  const auto pick = library_->with_index([](LibraryIndex& index) { return index.least_recently_played(); });
  if (!pick) return;
  const UploadRun run = add_library_song(kHouseGuest, *pick);
  if (run.status != 200) {
    write_journal_line(STDERR_FILENO, JournalPriority::warning, "cuedeck-web: the house's pick " + pick->path + " was not added: " + run.error);
    // Not tried again and again: it counts as played.
    library_->with_index([&](LibraryIndex& index) {
      index.mark_played(pick->id, std::time(nullptr));
      return 0;
    });
    return;
  }
  // Locked only now, since add_library_song() takes the same mutex itself to record the key read
  // here.
  std::lock_guard lock(library_adds_mutex_);
  const auto added = library_adds_.find(pick->id);
  if (added != library_adds_.end()) house_pick_ = added->second;
}

void GuestServer::give_way_to_guests() {
  std::optional<SongKey> pick;
  {
    // The swap takes the pick and clears it in one step, so of two guests adding at once only one
    // goes on to remove it. The lock is let go before the queue is read and the file deleted.
    std::lock_guard lock(library_adds_mutex_);
    pick.swap(house_pick_);
  }
  if (!pick) return;
  // Taken out while it waits; once it plays, it plays on.
  const auto listing = snapshot();
  for (const auto& song : listing->queue) {
    // The listing may be older than the folder, so the key is worked out again from the file
    // itself; another file that has since taken that path is left alone.
    if (song.key == *pick && key_of(song.host_path) == *pick) {
      std::error_code ignored;
      std::filesystem::remove(song.host_path, ignored);
      queue_changed();
      return;
    }
  }
}

void GuestServer::set_library_routes() {
  server_.Get("/api/library", [this](const httplib::Request& request, httplib::Response& response) {
    answer_library_search(request, response);
  });
  server_.Get("/api/library/cover", [this](const httplib::Request& request, httplib::Response& response) {
    answer_library_cover(request, response);
  });
  server_.Post("/api/library/add", [this](const httplib::Request& request, httplib::Response& response) {
    answer_library_add(request, response);
  });
}

// Without a q parameter the words are empty and no song is found. The answer carries ready as
// well, so the page can tell an unfinished index from a search without a match.
void GuestServer::answer_library_search(const httplib::Request& request, httplib::Response& response) {
  if (!library_) return set_answer(response, Answer{404, error_json("this jukebox offers no library")});
  const std::string words = request.has_param("q") ? request.get_param_value("q") : std::string();
  const auto songs = library_->with_index([&](LibraryIndex& index) { return index.search(words, kResultsShown); });
  // One listing serves all the songs found, so their waiting marks belong to the same moment.
  const auto listing = snapshot();
  const std::int64_t now = std::time(nullptr);
  nlohmann::json found = nlohmann::json::array();
  for (const auto& song : songs) {
    bool is_waiting = false;
    {
      std::lock_guard lock(library_adds_mutex_);
      // The map gives the key of the copy last added from this library song. Having an entry is
      // not enough, as the copy may have left the queue, so the listing is asked too.
      const auto added = library_adds_.find(song.id);
      is_waiting = added != library_adds_.end() && listing->is_waiting(added->second);
    }
    // Adding a song marks it played, so played_lately is held back while it waits. The limit is
    // 10800 seconds: a song marked 7200 seconds ago counts, one marked exactly 10800 seconds ago
    // does not.
    found.push_back({{"id", song.id},
                     {"title", text_or_null(song.title)},
                     {"artist", text_or_null(song.artist)},
                     {"album", text_or_null(song.album)},
                     {"file", std::filesystem::path(song.path).filename().string()},
                     {"seconds", song.seconds ? nlohmann::json(*song.seconds) : nlohmann::json()},
                     {"cover", song.cover ? nlohmann::json("/api/library/cover?id=" + std::to_string(song.id))
                                          : nlohmann::json()},
                     {"waiting", is_waiting},
                     {"played_lately", !is_waiting && song.last_played > 0 && now - song.last_played < kLatelySeconds},
                     {"add", {{"method", "POST"}, {"url", "/api/library/add"}, {"form", {{"id", song.id}}}}}});
  }
  const nlohmann::json answer = {{"ready", library_->ready()}, {"songs", found}};
  // File names and tags may hold bytes that are not UTF-8; dump() would throw on them by default,
  // and here they are replaced.
  response.set_content(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), kJson);
}

// The picture comes from the index or straight from the song's file. Whatever goes wrong on the
// way leaves it empty, and one check at the end turns that into a 404.
void GuestServer::answer_library_cover(const httplib::Request& request, httplib::Response& response) {
  const auto id = request.has_param("id") ? id_in(request.get_param_value("id")) : std::nullopt;
  const auto song = library_ && id ? library_->with_index([&](LibraryIndex& index) { return index.song(*id); })
                                   : std::nullopt;
  std::string picture;
  if (song && song->cover && song->cover->in_index) {
    picture = library_->with_index([&](LibraryIndex& index) { return index.stored_cover(song->id); });
  } else if (song && song->cover) {
    // O_NOFOLLOW refuses a link put in the song's place, and O_NONBLOCK keeps the open from
    // hanging on a named pipe.
    const UniqueFd fd(::open(song->path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const auto bytes = fd.valid() ? read_at(fd.get(), song->cover->offset, song->cover->length) : std::nullopt;
    if (bytes && bytes->size() == song->cover->length) picture = *bytes;
  }
  // The file may have changed since it was scanned, so the bytes at the stored offset are checked
  // before they go out as a picture.
  if (!song || !song->cover || !is_picture(picture, song->cover->mime)) {
    response.status = 404;
    return response.set_content(error_json("no such cover"), kJson);
  }
  response.set_header("Cache-Control", "private, max-age=3600");
  response.set_content(picture, song->cover->mime);
}

// The PIN is settled before the song is looked up, and the upload slot is taken last, so a refused
// request holds none.
void GuestServer::answer_library_add(const httplib::Request& request, httplib::Response& response) {
  const GuestId guest = guest_of(request, response);
  if (!library_) return set_answer(response, Answer{404, error_json("this jukebox offers no library")});
  if (settings_.pin && !guests_.pin_accepted(guest)) {
    if (!request.has_header("X-Cuedeck-Pin")) {
      return set_answer(response, Answer{403, error_json("this jukebox needs its PIN to add songs")});
    }
    if (auto refusal = refusal_of_pin(request, guest, request.get_header_value("X-Cuedeck-Pin"))) {
      return set_answer(response, *refusal);
    }
  }
  const auto id = request.has_param("id") ? id_in(request.get_param_value("id")) : std::nullopt;
  const auto song = id ? library_->with_index([&](LibraryIndex& index) { return index.song(*id); }) : std::nullopt;
  if (!song) return set_answer(response, Answer{404, error_json("no such song in the library")});
  // Counting first and comparing the old value keeps two requests from both taking the last slot.
  // With 4 slots the fifth request sees 4, takes its count back and is told the server is busy.
  if (uploads_.fetch_add(1) >= upload_slots_) {
    --uploads_;
    return set_answer(response, busy());
  }
  UploadRun run = add_library_song(guest, *song);
  --uploads_;
  // Only a song that was really added displaces the house's pick; after a refusal the pick stays
  // in the queue.
  if (run.status == 200) give_way_to_guests();
  set_answer(response, Answer{run.status, upload_json(run.outcomes, run.error)});
}

GuestServer::UploadRun GuestServer::add_library_song(const GuestId& guest, const LibrarySong& song) {
  UploadRun run;
  const UniqueFd fd(::open(song.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  // Type and size are asked of the open descriptor, so they belong to the very file read below,
  // even if the path is given to another meanwhile.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    run.status = 404;
    run.error = "the song is no longer in the library";
    return run;
  }
  UploadBatch batch(desk_, guest, static_cast<std::uint64_t>(info.st_size));
  batch.begin_part("file", std::filesystem::path(song.path).filename().string());
  std::string chunk(kCopyChunk, '\0');
  // A file of 150000 bytes goes over as 65536, 65536 and 18928. A read broken off by a signal is
  // tried again, and the copy stops early once the batch finds that this is no song.
  for (ssize_t got; (got = ::read(fd.get(), chunk.data(), chunk.size())) != 0 && !batch.refused_as_no_song();) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    batch.add(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  batch.end_part();
  run.outcomes = batch.outcomes();
  const bool accepted = batch.any_accepted();
  // The batch has one part, so its first outcome speaks for the song; with no outcome at all the
  // answer is 500.
  run.status = accepted ? 200 : run.outcomes.empty() ? 500 : static_cast<int>(run.outcomes.front().status);
  if (!accepted && !run.outcomes.empty()) run.error = run.outcomes.front().reason;
  if (accepted) {
    // The song counts as played from the moment it is added, which moves it to the back of the
    // house's choices at once.
    library_->with_index([&](LibraryIndex& index) {
      index.mark_played(song.id, std::time(nullptr));
      return 0;
    });
    if (const auto folder = upload_folder(drive_); folder && !run.outcomes.empty()) {
      if (const auto key = key_of(*folder / run.outcomes.front().name)) {
        std::lock_guard lock(library_adds_mutex_);
        // Adding the same song again replaces the key, so the newest copy is the one looked for in
        // the queue.
        library_adds_[song.id] = *key;
      }
    }
    queue_changed();
  }
  return run;
}

}  // namespace cuedeck::web
