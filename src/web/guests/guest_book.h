// The guests: a guest is a browser, known by the random id in its cookie.
// The book remembers which songs each guest added (by file identity, which
// a rename into the queue and the play folder keeps), what the upload told
// of each song (the guest's name for it, its tags, its length), whether the
// guest gave the PIN, their nickname, and which uploads are under way, so
// that the per-guest limit counts songs waiting and songs still arriving
// alike. Given a state file, it keeps itself there across restarts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/id3_tags.h"
#include "web/guests/state_file.h"

namespace cuedeck::web {

// A file's identity on the drive: device, inode and birth time. The birth
// time tells a file apart from one made later in a freed inode (a local
// uploader who deletes a guest's song and writes their own in its place
// does not inherit the guest's credit); renames keep all three. 0 where
// the file system keeps no birth time.
struct SongKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t born_ns = 0;
  auto operator<=>(const SongKey&) const = default;
};

using GuestId = std::string;

// What the page learnt of a song when it came.
struct SongNote {
  GuestId guest;           // who added it; empty when it came another way
  std::string given_name;  // the guest's own name for it, without ".mp3"
  TagNames names;
  std::optional<double> seconds;
  std::string audio = {};  // the audio digest (uploads/audio_digest.h), empty when not known
  bool operator==(const SongNote&) const = default;
};

class GuestBook {
 public:
  // The most guests remembered; past it the one seen longest ago with no
  // song waiting is forgotten.
  static constexpr std::size_t kMaxGuests = 4096;
  // The most songs noted, and played songs remembered by name.
  static constexpr std::size_t kMaxNotes = 4096;
  static constexpr std::size_t kMaxPlayedNames = 64;
  // The largest state file read back.
  static constexpr std::size_t kMaxStateBytes = 16u << 20;

  explicit GuestBook(int songs_per_guest) : songs_per_guest_(songs_per_guest) {}
  GuestBook(const GuestBook&) = delete;
  GuestBook& operator=(const GuestBook&) = delete;
  ~GuestBook() { close_file(); }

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
  // The song that arrived is the guest's; `note` is what its upload told.
  void record(const GuestId& guest, SongKey song, SongNote note = {});
  std::optional<SongNote> note_of(SongKey song) const;
  // The song playing now under `name` (its DOS name, as the history log
  // will show it played): remembered by that name once it is gone.
  void remember_played(const std::string& name, const SongNote& note);
  std::optional<SongNote> played_note(const std::string& name) const;

  // Empty clears it.
  void set_nickname(const GuestId& guest, const std::string& nickname);
  std::optional<std::string> nickname_of(const GuestId& guest) const;

  std::set<SongKey> songs_of(const GuestId& guest) const;
  // Forgets songs recorded before `listed_at` that a listing made then did
  // not find on the drive: they have played (a later one may reuse the inode).
  void forget_songs_except(const std::set<SongKey>& present, std::chrono::steady_clock::time_point listed_at);

  // Reads what `file` holds, then keeps every change there: a thread of
  // the book's own writes the whole book a moment after a change, at most
  // once a second, so a burst of changes costs one write and no request
  // waits for the disk. A damaged or foreign file is passed over with a
  // line on standard error: the book starts empty and the next change
  // replaces it.
  void keep_in(StateFile file);
  // Writes what the file still lacks and stops keeping it (the server's
  // stop; the destructor too).
  void close_file();
  // The book as its file holds it, and read back: false, with `error`,
  // when the text is not such a book (the book is then left as it was).
  std::string saved_text() const;
  bool load_text(std::string_view text, std::string* error);

 private:
  using Clock = std::chrono::steady_clock;
  struct Guest {
    std::map<SongKey, Clock::time_point> songs;  // when recorded
    int uploading = 0;
    bool pin_accepted = false;
    std::string nickname;
    Clock::time_point last_seen;
  };
  struct Noted {
    SongNote note;
    Clock::time_point recorded;
  };
  Guest& guest_locked(const GuestId& guest);
  void forget_oldest_idle_locked();
  void noted_locked(SongKey song, SongNote note);
  std::string saved_text_locked() const;
  void changed_locked();
  void write_loop(std::stop_token stop);
  // Writes the book as it is; `lock` holds mutex_ and is let go meanwhile.
  void write_file(std::unique_lock<std::mutex>& lock);

  const int songs_per_guest_;
  mutable std::mutex mutex_;
  std::map<GuestId, Guest> guests_;
  std::map<SongKey, Noted> notes_;
  std::map<std::string, SongNote> played_;
  std::deque<std::string> played_order_;  // oldest first
  std::uint64_t changes_ = 0;

  // The file, and what it holds; file_ is the writer's alone once it runs.
  std::optional<StateFile> file_;
  std::uint64_t saved_changes_ = 0;
  bool save_failing_ = false;
  Clock::time_point last_write_{};
  std::condition_variable_any changed_;
  std::jthread writer_;
};

// Equal texts, compared in a time that depends only on `expected`'s length.
bool equal_in_constant_time(std::string_view expected, std::string_view given);

}  // namespace cuedeck::web
