// Drive C: as a host directory. DOS paths (c:\mp3serv\upload, \x, relative
// names, ..) resolve inside it and never outside it; names match without
// regard to ASCII case; the current directory of drive C: is the process's
// working directory. Host names are UTF-8; the DOS side sees them in CP437.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/settings.h"
#include "dos/folder_listing.h"

namespace cuedeck::dos {

// Where a DOS path leads: the existing host folder that holds its last
// component, and that component. `name` is empty when the path names the
// folder itself (c:\, .., a trailing backslash).
struct DosLocation {
  std::filesystem::path folder;
  std::string name;
  std::optional<FolderEntry> entry;  // the existing entry `name` finds, if any
};

class Drive {
 public:
  // `settle_time`: a file changed within it is still being written (see
  // dos/file_operations.h); the program's settings give both.
  explicit Drive(std::filesystem::path root, std::chrono::seconds settle_time = kDefaultSettleTime);

  const std::filesystem::path& root() const { return root_; }
  std::chrono::seconds settle_time() const { return settle_time_; }

  // The existing host file or folder that a DOS path names (CP437 text),
  // nullopt when it does not exist or lies outside the drive.
  std::optional<std::filesystem::path> find(std::string_view dos_path) const;

  // The host folder of the current directory of drive C:. When the
  // process's working directory lies outside the drive, that is the root,
  // and `outside_drive` says so.
  struct CurrentDirectory {
    std::filesystem::path folder;
    bool outside_drive = false;
  };
  CurrentDirectory current_directory() const;

  // Resolves a DOS path. `..` stops at the root; a folder on the way that is
  // a link leading outside the drive is not followed. A name with wildcards
  // is left for the caller to match (`entry` stays empty). nullopt, with
  // `error` set, for another drive letter or a missing folder on the way.
  // With `Match::exact_case` the last component finds only an entry of
  // exactly that DOS name.
  enum class Match { any_case, exact_case };
  std::optional<DosLocation> locate(std::string_view dos_path, std::string* error = nullptr,
                                    Match last = Match::any_case) const;

  // The host path a DOS path names or would name once it is made: the
  // folders on the way that exist as the host has them, the rest in the
  // case given, so the operator can create what is missing. nullopt for
  // another drive letter.
  std::optional<std::filesystem::path> expected_host_path(std::string_view dos_path) const;

  // Whether a host path, its links followed, lies inside the drive.
  bool contains(const std::filesystem::path& host_path) const;

  // The DOS form of a host path inside the drive, as c:\folder\name.
  std::string dos_path_of(const std::filesystem::path& host_path) const;

 private:
  std::filesystem::path root_;
  std::chrono::seconds settle_time_;
};

}  // namespace cuedeck::dos
