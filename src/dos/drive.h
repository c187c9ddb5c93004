// Drive C: as a host directory. DOS paths (c:\mp3serv\upload, \x, relative
// names, ..) resolve inside it and never outside it; names match without
// regard to ASCII case; the current directory of drive C: is the process's
// working directory. Host names are UTF-8; the DOS side sees them in CP437.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck::dos {

class Drive {
 public:
  explicit Drive(std::filesystem::path root);
  // CUEDECK_DRIVE_C, else ${XDG_DATA_HOME:-$HOME/.local/share}/cuedeck/drive_c.
  static Drive from_environment();

  const std::filesystem::path& root() const { return root_; }

  // The existing host file or folder that a DOS path names (CP437 text),
  // nullopt when it does not exist or lies outside the drive.
  std::optional<std::filesystem::path> find(std::string_view dos_path) const;

 private:
  std::filesystem::path root_;
};

}  // namespace cuedeck::dos
