// Song path resolution. The command interpreter hands the player DOS names;
// trying them on the host first would let an upload literally named
// "c:\mp3serv\playing\playing.mp3" in the working directory stand in for the
// song, so a name goes to the host only when no DOS reading of it exists.
#include "player/song_path.h"

#include <system_error>

#include "dos/drive.h"

namespace cuedeck::player {
namespace {

bool has_drive_letter(std::string_view argument) {
  if (argument.size() < 2 || argument[1] != ':') return false;
  const char letter = argument[0];
  return (letter >= 'a' && letter <= 'z') || (letter >= 'A' && letter <= 'Z');
}

// "/x", "./x", "../x": the host's own forms, which the interpreter never
// hands over (its paths start with a drive letter, a backslash or a name).
bool is_explicit_host_path(std::string_view argument) {
  return argument.starts_with('/') || argument.starts_with("./") || argument.starts_with("../");
}

}  // namespace

SongPathKind song_path_kind(std::string_view argument, bool working_directory_outside_drive) {
  if (is_explicit_host_path(argument)) return SongPathKind::host;
  if (has_drive_letter(argument) || argument.find('\\') != std::string_view::npos) return SongPathKind::dos;
  // A plain relative name: outside the drive, the DOS reading (from the
  // drive's root) would not be what the user in that folder means.
  return working_directory_outside_drive ? SongPathKind::host : SongPathKind::dos;
}

std::optional<std::filesystem::path> resolve_song_path(std::string_view argument, bool working_directory_outside_drive,
                                                       const HostExists& exists_on_host,
                                                       const DriveFind& find_on_drive) {
  if (argument.empty()) return std::nullopt;
  if (song_path_kind(argument, working_directory_outside_drive) == SongPathKind::dos) return find_on_drive(argument);
  std::filesystem::path as_given{std::string(argument)};
  if (!exists_on_host(as_given)) return std::nullopt;
  return as_given;
}

std::optional<std::filesystem::path> resolve_song_path(std::string_view argument,
                                                       const std::filesystem::path& drive_root) {
  const dos::Drive drive(drive_root);
  return resolve_song_path(
      argument, drive.current_directory().outside_drive,
      [](const std::filesystem::path& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
      },
      [&drive](std::string_view dos_path) { return drive.find(dos_path); });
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
