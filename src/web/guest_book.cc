// The guest book behind one mutex: every call is short and touches memory only.
#include "web/guest_book.h"

#include <sys/random.h>

#include <algorithm>
#include <stdexcept>

namespace cuedeck::web {

// Keeps each guest's songs, uploads under way, PIN mark and time last seen in one map behind one
// mutex. An upload takes a place with reserve, record then files the song, and release gives the
// place back. Methods that change one guest go through guest_locked, which makes a missing entry
// and renews last_seen; the const ones only look, so asking about an unknown guest adds nothing. A
// full book makes room by dropping an idle guest. Ids are 16 bytes from the kernel written as 32
// hex digits, and a failed read throws.
GuestId GuestBook::new_guest_id() {
  unsigned char random[16];
  if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
    // A guessable id would let one guest act as another.
    throw std::runtime_error("no random numbers for a guest id");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  GuestId id;
  for (unsigned char byte : random) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 15];
  }
  return id;
}

bool GuestBook::is_guest_id(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Call with mutex_ held, and do not keep the reference past the lock: another call may erase the
// entry.
GuestBook::Guest& GuestBook::guest_locked(const GuestId& guest) {
  auto found = guests_.find(guest);
  if (found == guests_.end()) {
    // Room is made before the emplace: a new entry has no songs, no uploads and a zero last_seen,
    // so it would itself be picked as the oldest.
    if (guests_.size() >= kMaxGuests) forget_oldest_idle_locked();
    found = guests_.emplace(guest, Guest{}).first;
  }
  found->second.last_seen = std::chrono::steady_clock::now();
  return found->second;
}

// When every guest has a song or an upload, nothing is erased and the map grows past kMaxGuests.
void GuestBook::forget_oldest_idle_locked() {
  auto oldest = guests_.end();
  for (auto it = guests_.begin(); it != guests_.end(); ++it) {
    if (!it->second.songs.empty() || it->second.uploading > 0) continue;
    if (oldest == guests_.end() || it->second.last_seen < oldest->second.last_seen) oldest = it;
  }
  if (oldest != guests_.end()) guests_.erase(oldest);
}

bool GuestBook::pin_accepted(const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  const auto found = guests_.find(guest);
  return found != guests_.end() && found->second.pin_accepted;
}

void GuestBook::accept_pin(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  guest_locked(guest).pin_accepted = true;
}

bool GuestBook::reserve(const GuestId& guest, const std::set<SongKey>& waiting) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  // Recorded songs that are not in `waiting` take no place: with a limit of 3, three songs
  // recorded, two of them waiting and no upload, 2 + 0 < 3 lets one more in.
  const auto songs_waiting = std::count_if(entry.songs.begin(), entry.songs.end(),
                                           [&](const auto& song) { return waiting.contains(song.first); });
  if (songs_waiting + entry.uploading >= songs_per_guest_) return false;
  // Counted under the same lock as the check, so two uploads cannot both take the last place.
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
  // Between record and release a song can count twice, once as waiting and once as uploading: a
  // limit of 2 with two waiting and one not yet released gives -1, told as 0.
  return std::max(0, songs_per_guest_ - static_cast<int>(songs_waiting) - entry.uploading);
}

void GuestBook::release(const GuestId& guest) {
  std::lock_guard lock(mutex_);
  Guest& entry = guest_locked(guest);
  // Stops at zero, as a negative count would raise the guest's limit.
  if (entry.uploading > 0) --entry.uploading;
}

void GuestBook::record(const GuestId& guest, SongKey song) {
  std::lock_guard lock(mutex_);
  guest_locked(guest).songs[song] = std::chrono::steady_clock::now();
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
  for (auto& [id, guest] : guests_) {
    // A guest left with no songs here can be dropped by forget_oldest_idle_locked again.
    std::erase_if(guest.songs, [&](const auto& song) { return song.second < listed_at && !present.contains(song.first); });
  }
}

bool equal_in_constant_time(std::string_view expected, std::string_view given) {
  // The lengths must be compared apart from the bytes: past its end `given` reads as zeros, so a
  // shorter text could otherwise match an `expected` that ends in zero bytes.
  unsigned difference = expected.size() == given.size() ? 0u : 1u;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const unsigned char other = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<unsigned>(static_cast<unsigned char>(expected[i]) ^ other);
  }
  return difference == 0;
}

}  // namespace cuedeck::web
