// The queue as listed lately, shared by every request: one listing serves
// every page that asks for a moment, a thread of its own lists anew, and
// each listing reads the tags of only a few songs that did not come
// through the page.
#include <malloc.h>
#include <unistd.h>

#include "base/journal.h"
#include "web/server/guest_server.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

// How long one queue listing serves every page that asks; past it the
// next request has a new one made, and waits for it a moment at most: a
// listing that takes longer (a folder of 100,000 files) is finished for
// later requests, and the one before serves meanwhile.
constexpr auto kSnapshotLifetime = std::chrono::milliseconds(500);
constexpr auto kOldListingWait = std::chrono::milliseconds(250);
// A request that needs a listing newer than the last one (a song came)
// waits for it this long at most.
constexpr auto kLongestListingWait = std::chrono::seconds(5);
// Songs that did not come through the page have their tags read on the
// server's side; one listing reads at most this many, the rest wait for
// the next, so a long queue dropped at once costs each request little.
constexpr int kFactReadsPerListing = 8;

}  // namespace

std::shared_ptr<const QueueSnapshot> GuestServer::snapshot() {
  std::unique_lock lock(snapshot_mutex_);
  const auto current = [this] { return snapshot_ && snapshot_->listed_at >= changed_at_; };
  const auto young = [&] { return current() && Clock::now() - snapshot_->listed_at <= kSnapshotLifetime; };
  if (young()) return snapshot_;
  want_listing_locked();
  if (current()) {
    const auto asked = Clock::now();
    snapshot_built_.wait_for(lock, kOldListingWait, [&] { return snapshot_->listed_at >= asked; });
  } else {
    snapshot_built_.wait_for(lock, kLongestListingWait, current);
  }
  return snapshot_ ? snapshot_ : std::make_shared<const QueueSnapshot>();
}

void GuestServer::list_queue() {
  std::unique_lock lock(snapshot_mutex_);
  want_listing_locked();
  snapshot_built_.wait_for(lock, kLongestListingWait,
                           [this] { return snapshot_ && snapshot_->listed_at >= changed_at_; });
}

void GuestServer::want_listing_locked() {
  if (listing_wanted_) return;
  listing_wanted_ = true;
  listing_wanted_changed_.notify_one();
}

void GuestServer::list_when_wanted(std::stop_token stop) {
  std::unique_lock lock(snapshot_mutex_);
  for (;;) {
    listing_wanted_changed_.wait(lock, stop, [this] { return listing_wanted_; });
    if (stop.stop_requested()) return;
    listing_wanted_ = false;
    lock.unlock();
    std::shared_ptr<const QueueSnapshot> listed;
    try {
      listed = fresh_snapshot();
    } catch (const std::exception& failure) {
      write_journal_line(STDERR_FILENO, JournalPriority::error,
                         std::string("cuedeck-web: cannot list the queue: ") + failure.what());
    }
    lock.lock();
    if (listed) snapshot_ = std::move(listed);
    snapshot_built_.notify_all();
    lock.unlock();
    // A large folder's listing leaves much freed behind: given back, so
    // the next one does not add to it.
    ::malloc_trim(0);
    lock.lock();
  }
}

// Only the listing thread gets here, so the facts' cache and the song
// last seen playing are its alone. The songs held come after the rest.
std::shared_ptr<const QueueSnapshot> GuestServer::fresh_snapshot() {
  auto listed = std::make_shared<QueueSnapshot>(desk_.listing());
  tell_of_refused(*listed);
  guests_.forget_songs_except(listed->present_keys(), listed->listed_at);
  describe(*listed);
  tell_of_cut_off(*listed);
  listed->run_state = dos::service_run_state(drive_.root());
  return listed;
}

void GuestServer::queue_changed() {
  std::lock_guard lock(snapshot_mutex_);
  changed_at_ = Clock::now();
}

SongNote GuestServer::note_for(SongKey key, const std::filesystem::path& path, int& reads_left) {
  if (auto note = guests_.note_of(key)) return *note;
  SongNote note;
  if (const auto facts = facts_.facts_of(path, reads_left)) {
    note.names = facts->names;
    note.seconds = facts->seconds;
  }
  return note;
}

SongDetails GuestServer::details_of(const SongNote& note) const {
  return SongDetails{note.names, note.given_name, note.seconds,
                     note.guest.empty() ? std::nullopt : guests_.nickname_of(note.guest), note.guest == kHouseGuest};
}

void GuestServer::describe(QueueSnapshot& snapshot) {
  int reads_left = kFactReadsPerListing;
  if (snapshot.playing && snapshot.playing_key && snapshot.playing_path) {
    // Remembered by its name for when it shows among the songs played.
    const SongNote note = note_for(*snapshot.playing_key, *snapshot.playing_path, reads_left);
    snapshot.playing_details = details_of(note);
    guests_.remember_played(snapshot.playing->name, note);
    desk_.recent_plays().played(note.audio, snapshot.playing->stamp);
  } else if (snapshot.playing) {
    if (auto note = guests_.played_note(snapshot.playing->name)) snapshot.playing_details = details_of(*note);
  }
  for (auto& song : snapshot.queue) song.details = details_of(note_for(song.key, song.host_path, reads_left));
  // Past the songs listed in full, only what the uploads told: no file is
  // read for them.
  for (auto& song : snapshot.later) {
    if (auto note = guests_.note_of(song.key)) song.seconds = note->seconds;
  }
  for (std::size_t i = 0; i < snapshot.played.size(); ++i) {
    if (auto note = guests_.played_note(snapshot.played[i].name)) snapshot.played_details[i] = details_of(*note);
  }
}

}  // namespace cuedeck::web
