// The guest book behind one mutex: every call is short and touches memory only.
#include "web/guests/guest_book.h"

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "base/hex.h"
#include "base/journal.h"

namespace cuedeck::web {

GuestId GuestBook::new_guest_id() {
  auto id = random_hex(16);
  // A guessable id would let one guest act as another.
  if (!id) throw std::runtime_error("no random numbers for a guest id");
  return *id;
}

// Exactly 32 characters, digits or lower-case a to f. Upper case is refused, so one id cannot come
// in two spellings that would be two different keys in guests_.
bool GuestBook::is_guest_id(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Finds or creates the guest's entry and marks it as just seen; the caller must hold mutex_. Room
// is made before the newcomer goes in, so the newcomer cannot be the one forgotten.
GuestBook::Guest& GuestBook::guest_locked(const GuestId& guest) {
  auto found = guests_.find(guest);
  if (found == guests_.end()) {
    if (guests_.size() >= kMaxGuests) forget_oldest_idle_locked();
    found = guests_.emplace(guest, Guest{}).first;
  }
  found->second.last_seen = std::chrono::steady_clock::now();
  return found->second;
}

// A linear search for the smallest last_seen among idle guests. Guests with recorded songs or
// running uploads are passed over, so if nobody is idle nothing is erased and guests_ grows past
// kMaxGuests.
void GuestBook::forget_oldest_idle_locked() {
  auto oldest = guests_.end();
  for (auto it = guests_.begin(); it != guests_.end(); ++it) {
    if (!it->second.songs.empty() || it->second.uploading > 0) continue;
    if (oldest == guests_.end() || it->second.last_seen < oldest->second.last_seen) oldest = it;
  }
  if (oldest != guests_.end()) guests_.erase(oldest);
}

// A plain lookup: asking about an unknown guest answers false and neither creates an entry nor
// renews last_seen.
bool GuestBook::pin_accepted(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_.find(guest);
  return found != guests_.end() && found->second.pin_accepted;
}

void GuestBook::accept_pin(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  // Returning early when nothing changes spares a write of the state file.
  if (entry.pin_accepted) return;
  entry.pin_accepted = true;
  changed_locked();
}

// Takes a place for one upload. Check and count happen under one lock, so two uploads at once
// cannot both get the last place. With a limit of 3, two songs waiting and one uploading make 3 >=
// 3, and the next is refused. Each success needs a later release().
bool GuestBook::reserve(const GuestId& guest, const std::set<SongKey>& waiting) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  const auto songs_waiting = std::count_if(entry.songs.begin(), entry.songs.end(),
                                           [&](const auto& song) { return waiting.contains(song.first); });
  if (songs_waiting + entry.uploading >= songs_per_guest_) return false;
  ++entry.uploading;
  return true;
}

int GuestBook::room_for(const GuestId& guest, const std::set<SongKey>& waiting) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_.find(guest);
  if (found == guests_.end()) return songs_per_guest_;
  const auto& entry = found->second;
  const auto songs_waiting = std::count_if(entry.songs.begin(), entry.songs.end(),
                                           [&](const auto& song) { return waiting.contains(song.first); });
  // The floor matters when a finished song is recorded before its place is released, as it then
  // counts twice: with a limit of 3, three waiting and one uploading would give -1.
  return std::max(0, songs_per_guest_ - static_cast<int>(songs_waiting) - entry.uploading);
}

void GuestBook::release(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  if (entry.uploading > 0) --entry.uploading;
}

// The time stored with the song protects it in forget_songs_except() from a listing made earlier.
// The guest given here replaces whatever guest the note carried.
void GuestBook::record(const GuestId& guest, SongKey song, SongNote note) {
  std::lock_guard lock(mutex_);
  guest_locked(guest).songs[song] = Clock::now();
  note.guest = guest;
  noted_locked(song, std::move(note));
  changed_locked();
}

void GuestBook::noted_locked(SongKey song, SongNote note) {
  notes_[song] = Noted{std::move(note), Clock::now()};
  // Each call adds at most one note, so dropping a single oldest one is enough to get back to the
  // limit.
  if (notes_.size() <= kMaxNotes) return;
  auto oldest = notes_.begin();
  for (auto it = notes_.begin(); it != notes_.end(); ++it) {
    if (it->second.recorded < oldest->second.recorded) oldest = it;
  }
  notes_.erase(oldest);
}

std::optional<SongNote> GuestBook::note_of(SongKey song) const {
  std::lock_guard lock(mutex_);
  const auto found = notes_.find(song);
  if (found == notes_.end()) return std::nullopt;
  return found->second.note;
}

void GuestBook::remember_played(const std::string& name, const SongNote& note) {
  std::lock_guard lock(mutex_);
  const auto found = played_.find(name);
  if (found != played_.end() && found->second == note) return;
  // A name is queued only when first seen, so played_order_ holds it once and a changed note keeps
  // its old place. Eviction therefore goes by first appearance, not by latest play.
  if (found == played_.end()) played_order_.push_back(name);
  played_[name] = note;
  while (played_order_.size() > kMaxPlayedNames) {
    played_.erase(played_order_.front());
    played_order_.pop_front();
  }
  changed_locked();
}

std::optional<SongNote> GuestBook::played_note(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = played_.find(name);
  if (found == played_.end()) return std::nullopt;
  return found->second;
}

void GuestBook::set_nickname(const GuestId& guest, const std::string& nickname) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  if (entry.nickname == nickname) return;
  entry.nickname = nickname;
  changed_locked();
}

std::optional<std::string> GuestBook::nickname_of(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_.find(guest);
  if (found == guests_.end() || found->second.nickname.empty()) return std::nullopt;
  return found->second.nickname;
}

std::set<SongKey> GuestBook::songs_of(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_.find(guest);
  std::set<SongKey> songs;
  if (found != guests_.end()) {
    for (const auto& song : found->second.songs) songs.insert(song.first);
  }
  return songs;
}

void GuestBook::forget_songs_except(const std::set<SongKey>& present,
                                    std::chrono::steady_clock::time_point listed_at) {
  std::lock_guard lock(mutex_);
  auto gone = [&](const SongKey& song, Clock::time_point recorded) {
    // A song recorded after the listing was made cannot be expected in it. With a listing from
    // second 10, an absent song recorded at 8 is forgotten, but one recorded at 12 stays.
    return recorded < listed_at && !present.contains(song);
  };
  std::size_t erased = 0;
  for (auto& [id, guest] : guests_) {
    erased += std::erase_if(guest.songs, [&](const auto& song) { return gone(song.first, song.second); });
  }
  erased += std::erase_if(notes_, [&](const auto& noted) { return gone(noted.first, noted.second.recorded); });
  if (erased > 0) changed_locked();
}

// Call with mutex_ held, after the change. The writer compares changes_ with saved_changes_, so a
// change made while it is busy is noticed even though nobody was waiting for the signal.
void GuestBook::changed_locked() {
  ++changes_;
  changed_.notify_one();
}

void GuestBook::keep_in(StateFile file) {
  // The old writer must be stopped first: it uses file_ without the lock while writing.
  close_file();
  std::string error;
  const auto text = file.read(kMaxStateBytes, &error);
  if (text && !load_text(*text, &error)) error = file.path().string() + ": " + error;
  if (!error.empty()) {
    write_journal_line(STDERR_FILENO, JournalPriority::warning,
                       "cuedeck-web: guest book not read, starting afresh: " + error);
  }
  {
    std::lock_guard lock(mutex_);
    file_ = std::move(file);
    // What was just loaded is already in the file, so it does not count as unsaved.
    saved_changes_ = changes_;
  }
  writer_ = std::jthread([this](std::stop_token stop) { write_loop(stop); });
}

void GuestBook::close_file() {
  if (!writer_.joinable()) return;
  writer_.request_stop();
  // Joining before the last write ensures that two threads do not write the file at once, and that
  // file_ is no longer in use when it is reset.
  writer_.join();
  std::unique_lock lock(mutex_);
  if (changes_ != saved_changes_) write_file(lock);
  file_.reset();
}

void GuestBook::write_loop(std::stop_token stop) {
  constexpr auto kLeastBetweenWrites = std::chrono::seconds(1);
  std::unique_lock lock(mutex_);
  while (changed_.wait(lock, stop, [this] { return changes_ != saved_changes_; })) {
    // Changes that come in the meantime go into the same write.
    if (changed_.wait_until(lock, stop, last_write_ + kLeastBetweenWrites, [] { return false; }) ||
        stop.stop_requested()) {
      return;  // close_file writes the rest
    }
    write_file(lock);
  }
}

// Enters and leaves with the lock held but lets go of it during the disk write, so requests need
// not wait for the disk. The text and its change number are taken together under the lock.
void GuestBook::write_file(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t changes = changes_;
  const std::string text = saved_text_locked();
  lock.unlock();
  std::string error;
  const bool written = file_->write(text, &error);
  // True only when the outcome flips: the first failure (false, false) or the first success after
  // failures (true, true). Repeated failures do not fill the journal.
  if (written == save_failing_) {
    write_journal_line(STDERR_FILENO, written ? JournalPriority::notice : JournalPriority::warning,
                       "cuedeck-web: " + (written ? "the guest book is written again to " + file_->path().string()
                                                  : "the guest book is kept in memory only: " + error));
  }
  lock.lock();
  save_failing_ = !written;
  last_write_ = Clock::now();
  // The number from before the write, not the current one: if 7 was written and change 8 came
  // meanwhile, 8 != 7 makes the writer go round again.
  saved_changes_ = changes;
}

// Differences are gathered without an early exit, so the time taken does not tell how many leading
// characters matched. Unequal lengths set a bit at the start, which makes "12" against "123" fail
// although the loop finds no difference; a shorter given text is read as if padded with zeros.
bool equal_in_constant_time(std::string_view expected, std::string_view given) {
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i]) ^ other);
  }
  return difference == 0;
}

}  // namespace cuedeck::web
