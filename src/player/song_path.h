// Where the song named on the command line lives. A name that can be a DOS
// path is one, resolved through drive C: only; a host path is one that
// cannot be: it starts with /, ./ or ../, or it is relative while the
// working directory lies outside the drive.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace cuedeck::player {

enum class SongPathKind { host, dos };

SongPathKind song_path_kind(std::string_view argument, bool working_directory_outside_drive);

using HostExists = std::function<bool(const std::filesystem::path&)>;
using DriveFind = std::function<std::optional<std::filesystem::path>(std::string_view dos_path)>;

std::optional<std::filesystem::path> resolve_song_path(std::string_view argument, bool working_directory_outside_drive,
                                                       const HostExists& exists_on_host,
                                                       const DriveFind& find_on_drive);

// The same on the real file system and drive C: of the environment.
std::optional<std::filesystem::path> resolve_song_path(std::string_view argument,
                                                       const std::filesystem::path& drive_root);

// The file name without its folders, for the screen: "playing.mp3" for
// c:\mp3serv\playing\playing.mp3 or /music/playing.mp3.
std::string_view display_name(std::string_view argument);

}  // namespace cuedeck::player
