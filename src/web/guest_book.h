// The guests: a guest is a browser, known by the random id in its cookie.
// The book remembers which songs each guest added (by file identity, which
// a rename into the queue and the play folder keeps), whether the guest
// gave the PIN, and which uploads are under way, so that the per-guest
// limit counts songs waiting and songs still arriving alike.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace cuedeck::web {

// A file's identity on the drive: device and inode.
struct SongKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  auto operator<=>(const SongKey&) const = default;
};

using GuestId = std::string;

class GuestBook {
 public:
  // The most guests remembered; past it the one seen longest ago with no
  // song waiting is forgotten.
  static constexpr std::size_t kMaxGuests = 4096;

  explicit GuestBook(int songs_per_guest) : songs_per_guest_(songs_per_guest) {}

  static GuestId new_guest_id();
  // 32 lower-case hex digits, as new_guest_id makes them.
  static bool is_guest_id(std::string_view text);

  bool pin_accepted(const GuestId& guest) const;
  void accept_pin(const GuestId& guest);

  // Takes a place for one more upload when the guest's songs still waiting
  // (those of theirs in `waiting`) and uploads under way leave room.
  bool reserve(const GuestId& guest, const std::set<SongKey>& waiting);
  // Songs the guest may still add: the limit less songs waiting and
  // uploads under way.
  int room_for(const GuestId& guest, const std::set<SongKey>& waiting) const;
  // Gives the place back, once the upload has ended either way.
  void release(const GuestId& guest);
  // The song that arrived is the guest's.
  void record(const GuestId& guest, SongKey song);

  std::set<SongKey> songs_of(const GuestId& guest) const;
  // Forgets songs recorded before `listed_at` that a listing made then did
  // not find on the drive: they have played (a later one may reuse the inode).
  void forget_songs_except(const std::set<SongKey>& present, std::chrono::steady_clock::time_point listed_at);

 private:
  struct Guest {
    std::map<SongKey, std::chrono::steady_clock::time_point> songs;  // when recorded
    int uploading = 0;
    bool pin_accepted = false;
    std::chrono::steady_clock::time_point last_seen;
  };
  Guest& guest_locked(const GuestId& guest);
  void forget_oldest_idle_locked();

  const int songs_per_guest_;
  mutable std::mutex mutex_;
  std::map<GuestId, Guest> guests_;
};

// Equal texts, compared in a time that depends only on `expected`'s length.
bool equal_in_constant_time(std::string_view expected, std::string_view given);

}  // namespace cuedeck::web
