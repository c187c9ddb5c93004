// What a program beside the jukebox may know of the service on a drive and
// ask of it, and the service's and the player's own halves of that:
//
//   RunState service_run_state(drive_root)
//       Whether a service holds the drive's run lock now: running, not
//       running, or unknown when the lock file cannot be looked at. Opens
//       and tests the lock (F_OFD_GETLK), never takes it, never waits:
//       cheap enough for every page request, and a service that is just
//       starting cannot be disturbed by it.
//   std::optional<SongIdentity> playing_song(drive_root)
//       Which file plays now (c:\mp3serv\playing\playing.mp3), or nullopt
//       when there is none. Shown along with the song it is, it lets a later
//       skip name exactly that song (to_text / song_identity_from_text carry
//       it through a page and back).
//   bool request_skip(drive_root, song, error)
//       Asks the player to end `song` now, as if it had played out: the
//       service then writes its stopped and destroyed lines as always and
//       plays the next song. Delivered only when that very file is playing:
//       a late request, once the next song plays, does nothing. False with
//       why in *error when not delivered. Waits at most kSkipAnswerTime.
//
// The service holds a RunLock for its whole run, an open file description
// lock on `.cuedeck-run` in its service root, so that a second service on
// the same drive refuses to start. The player of the service's song answers
// skips on the Unix socket `.cuedeck-skip` in the play folder while it
// plays (SkipListener); both ends talk only to a peer of their own user.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace cuedeck::dos {

inline constexpr char kRunLockName[] = ".cuedeck-run";
inline constexpr char kSkipSocketName[] = ".cuedeck-skip";

enum class RunState { running, not_running, unknown };

// Why `unknown`, when given.
RunState service_run_state(const std::filesystem::path& drive_root, std::string* error = nullptr);

// A file as it was seen: a song replaced or rewritten since is another.
struct SongIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const SongIdentity&, const SongIdentity&) = default;
};

std::optional<SongIdentity> identity_of_file(int fd);
std::optional<SongIdentity> playing_song(const std::filesystem::path& drive_root);
// Four decimal numbers separated by '-', and back; nullopt for anything else.
std::string to_text(const SongIdentity& song);
std::optional<SongIdentity> song_identity_from_text(std::string_view text);

inline constexpr std::chrono::milliseconds kSkipAnswerTime{1000};

bool request_skip(const std::filesystem::path& drive_root, const SongIdentity& song,
                  std::string* error);

// The service's hold on its drive, from start to end of its run.
class RunLock {
 public:
  enum class Outcome {
    taken,
    // Another process holds it: a service runs on this drive.
    held_elsewhere,
    // No lock file could be opened or locked (no service root, a read-only
    // drive); the service may still run, unguarded.
    unavailable,
  };
  static RunLock take(const std::filesystem::path& drive_root);

  Outcome outcome() const { return outcome_; }
  // The lock file's host path, and for `unavailable` what stopped it; for
  // `held_elsewhere` the holder's process id when it wrote one (else 0).
  const std::filesystem::path& file() const { return file_; }
  const std::string& why() const { return why_; }
  long holder() const { return holder_; }

 private:
  RunLock() = default;
  Outcome outcome_ = Outcome::unavailable;
  std::filesystem::path file_;
  std::string why_;
  long holder_ = 0;
  UniqueFd fd_;  // close-on-exec: no command the service runs holds it
};

// The player's end of the skip socket, bound in the play folder while the
// player plays the song there. Serves no one by itself: whoever owns it
// waits on fd() and calls answer_one() when it is readable.
class SkipListener {
 public:
  // nullopt with why in *error when it cannot listen. A socket left by an
  // earlier player that was killed is replaced; anything else of that name
  // is left alone and refused.
  static std::optional<SkipListener> listen(const std::filesystem::path& play_folder,
                                            std::string* error);
  SkipListener(SkipListener&&) noexcept = default;
  SkipListener& operator=(SkipListener&&) noexcept = default;
  ~SkipListener();  // takes its socket out of the folder, if still its own

  int fd() const { return listener_.get(); }
  // Takes one waiting request, answers it, and returns whether it asks to
  // skip `playing` (the song as it is now). A request from another user, a
  // malformed one, or one that does not come within a short time is
  // answered no (or dropped) and counts as none.
  bool answer_one(const std::optional<SongIdentity>& playing);

 private:
  SkipListener() = default;
  UniqueFd listener_;
  std::filesystem::path path_;
  std::uint64_t bound_device_ = 0;
  std::uint64_t bound_inode_ = 0;
};

}  // namespace cuedeck::dos
