// A temporary drive C: with the service's folder tree, a scripted test
// player on PATH, and the environment that starts the real cuedeck on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/temp_folder.h"

namespace cuedeck::testing {

// The users of the tests that run the service as a user of its own beside
// uploaders of their own (only root can be them all).
namespace test_users {
inline constexpr gid_t kUploaders = 61000;
inline constexpr uid_t kService = 61001;
inline constexpr uid_t kAlice = 61002;
inline constexpr uid_t kMallory = 61003;
inline constexpr uid_t kEve = 61004;
}  // namespace test_users

// The messages of history lines, each without its date and time (" Started
// Playing: a.mp3"); a line without them as "BAD LINE:" and the line.
std::vector<std::string> history_messages(const std::vector<std::string>& lines);

class ServiceDrive {
 public:
  ServiceDrive();

  std::filesystem::path root() const { return root_ / "drive_c"; }
  // Where a test sends the service's standard error, as its journal.
  std::filesystem::path journal() const { return root_ / "journal.txt"; }
  // journal(), emptied and open for writing; invalid when it cannot be made.
  UniqueFd open_journal() const;
  std::filesystem::path service() const { return root() / "mp3serv"; }
  std::filesystem::path upload() const { return service() / "upload"; }
  std::filesystem::path playing() const { return service() / "playing"; }

  void write(const std::filesystem::path& file, const std::string& content) const;
  std::string read(const std::filesystem::path& file) const;
  // The history log split into lines (CR LF endings checked and removed).
  std::vector<std::string> history() const;
  // Whether the history names `song` and ends saying the queue ran out:
  // the service turned idle after it, with an intake that found nothing.
  bool ran_out_after(const std::string& song) const;
  // What the stand-in player was handed, one "argument|file content" per
  // play (the file's last line; support/stand_in_player.sh); and the same
  // with "|bytes" of the file after it.
  std::vector<std::string> plays() const;
  std::vector<std::string> plays_with_sizes() const;
  std::vector<std::string> files_in(const std::filesystem::path& folder) const;

  // cuedeck's environment: the drive, the interpreter, the test player
  // (or the real player when real_player is set) on PATH.
  std::vector<std::string> environment(bool real_player = false,
                                       double player_seconds = 0.2) const;
  static std::string bin(const std::string& program);
  // The program `name` as the drive's users start it: once the drive is laid
  // out as installed, a copy beside the drive (the build tree may sit in a
  // folder only its owner can enter); before, the built one.
  std::string program(const std::string& name) const;

  // The drive as installed: the service's user owns everything beside the
  // drive and in it, the upload folder is the uploaders' group's with mode
  // 2775 (and no sticky bit); the programs are staged where other users can
  // run them (see program()). Throws when other users could not enter the
  // temporary folder at all, saying so.
  void lay_out_as_installed(uid_t service, gid_t uploaders);

 private:
  TempFolder folder_{"cuedeck-service"};
  std::filesystem::path root_ = folder_.path();
  std::filesystem::path staged_;  // empty until lay_out_as_installed()
};

}  // namespace cuedeck::testing
