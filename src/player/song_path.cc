// Song path resolution: host first, so the player works on its own, then the
// drive layer for the names the command interpreter hands over.
#include "player/song_path.h"

#include <system_error>

#include "dos/drive.h"

namespace cuedeck::player {

std::optional<std::filesystem::path> resolve_song_path(std::string_view argument, const HostExists& exists_on_host,
                                                       const DriveFind& find_on_drive) {
  if (argument.empty()) return std::nullopt;
  const std::filesystem::path as_given{std::string(argument)};
  if (exists_on_host(as_given)) return as_given;
  return find_on_drive(argument);
}

std::optional<std::filesystem::path> resolve_song_path(std::string_view argument) {
  return resolve_song_path(
      argument,
      [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      },
      [](std::string_view dos_path) { return dos::Drive::from_environment().find(dos_path); });
}

}  // namespace cuedeck::player
