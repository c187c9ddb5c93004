#include "host/song_in_play.h"

#include <sys/stat.h>

#include "base/cp437.h"
#include "base/run_time_error.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "words/service_paths.h"

namespace cuedeck {

namespace fs = std::filesystem;

void SongInPlay::history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) {
  if (event == HistoryEvent::started_playing) {
    // Still under its own name: it takes the player's only after this line.
    const auto folder = drive_.find(paths::kPlayFolder);
    const auto entry = folder ? dos::find_entry(*folder, song) : std::nullopt;
    host_name_ = entry ? entry->host_name : std::string();
    dos_name_ = song;
  } else if (event == HistoryEvent::stopped_playing) {
    host_name_.clear();
  }
  next_.history_event(event, song, dos_path);
}

std::optional<std::string> SongInPlay::put_back() {
  if (host_name_.empty()) return std::nullopt;
  const std::string name = utf8_from_cp437(dos_name_);
  const auto play_folder = drive_.find(paths::kPlayFolder);
  const auto queue = drive_.find(paths::kServiceRoot);
  if (!play_folder || !queue) return std::nullopt;
  // Under the player's name once the rename was done, else its own.
  fs::path song = *play_folder / paths::kPlayingName;
  struct stat info;
  if (::lstat(song.c_str(), &info) != 0) song = *play_folder / host_name_;
  dos::FolderEntry entry = dos::FolderEntry::at(song);
  // The arrival it carries counts only where no one else may write.
  struct stat folder_info;
  entry.in_shared_folder = ::stat(play_folder->c_str(), &folder_info) != 0 || dos::is_shared_folder(folder_info);
  fs::path destination;
  std::string error;
  if (!dos::move_entry(entry, *queue, host_name_, std::chrono::seconds(0), &destination,
                       &error)) {
    return "cuedeck: " + name + " was cut off by the stop and cannot go back to the queue (" +
           destination.string() + ": " + error + "); the next start destroys it\n";
  }
  host_name_.clear();
  return "cuedeck: " + name + " was cut off by the stop; it goes back to the queue as " + destination.string() +
         " and plays first at the next start\n";
}

void PlayerReturns::run_command_line(std::string_view command_text) {
  const bool player = command_text.starts_with(std::string(paths::kPlayer) + " ");
  try {
    next_.run_command_line(command_text);
  } catch (const ExternalStop& stop) {
    // A player that had ended by itself played its song before the stop.
    if (player && stop.command_had_ended) song_.player_returned();
    throw;
  }
  if (player) song_.player_returned();
}

}  // namespace cuedeck
