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

std::string_view display_name(std::string_view argument) {
  size_t start = argument.find_last_of("/\\");
  start = start == std::string_view::npos ? 0 : start + 1;
  // A drive letter without a folder: "c:song.mp3".
  if (start == 0 && argument.size() > 2 && argument[1] == ':') start = 2;
  const std::string_view name = argument.substr(start);
  return name.empty() ? argument : name;
}

}  // namespace cuedeck::player
