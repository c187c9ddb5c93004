// The service's fixed folder tree and file names on drive C:.
#pragma once

#include <string_view>

namespace cuedeck::paths {

inline constexpr std::string_view kServiceRoot = "c:\\mp3serv";
inline constexpr std::string_view kUploadFolder = "c:\\mp3serv\\upload";
inline constexpr std::string_view kPlayFolder = "c:\\mp3serv\\playing";
inline constexpr std::string_view kPlayingSong = "c:\\mp3serv\\playing\\playing.mp3";
inline constexpr std::string_view kPlayingName = "playing.mp3";
// What the intake and the listings take for a song, matched against DOS names.
inline constexpr std::string_view kSongPattern = "*.mp3";
inline constexpr std::string_view kPlayer = "mp3";
inline constexpr std::string_view kHistory = "c:\\mp3serv\\history.txt";
inline constexpr std::string_view kHistoryRelative = "history.txt";
inline constexpr std::string_view kPlaylist = "playlist.txt";
inline constexpr std::string_view kCheck = "check.txt";
inline constexpr std::string_view kIntro = "c:\\mp3serv\\intro.dat";

}  // namespace cuedeck::paths
