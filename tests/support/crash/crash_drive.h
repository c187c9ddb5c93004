// A temporary drive C: for the crash harness: the service's folder tree,
// an intro with an id of its own, the stand-in player on PATH, and the
// event log and the service's output beside the drive, never on it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace cuedeck::testing {

class CrashDrive {
 public:
  // bin_dir holds cuedeck and cuedeck-cmd, player_dir the stand-in mp3.
  CrashDrive(std::filesystem::path bin_dir, std::filesystem::path player_dir);
  CrashDrive(const CrashDrive&) = delete;
  CrashDrive& operator=(const CrashDrive&) = delete;

  std::filesystem::path root() const { return base_ / "drive_c"; }
  std::filesystem::path service() const { return root() / "mp3serv"; }
  std::filesystem::path upload() const { return service() / "upload"; }
  std::filesystem::path playing() const { return service() / "playing"; }
  std::filesystem::path history() const { return service() / "history.txt"; }
  std::filesystem::path events_log() const { return base_ / "events.log"; }
  std::filesystem::path service_log() const { return base_ / "service.log"; }
  std::filesystem::path program(const std::string& name) const { return bin_dir_ / name; }
  std::filesystem::path player() const { return player_dir_ / "mp3"; }

  // Exactly the service's environment.
  std::vector<std::string> environment() const;
  // Leaves the drive and its logs in place for a look afterwards.
  void keep() { folder_.keep(); }
  std::filesystem::path base() const { return base_; }

 private:
  testing::TempFolder folder_{"cuedeck-crash"};
  std::filesystem::path base_ = folder_.path();
  std::filesystem::path bin_dir_;
  std::filesystem::path player_dir_;
};

std::string read_file(const std::filesystem::path& file);
void write_file(const std::filesystem::path& file, const std::string& content);

}  // namespace cuedeck::testing
