// The journal's lines: plain lines as they are, history events in UTF-8
// with the host paths of the folders and songs they concern.
#include "host/journal_log.h"

#include <filesystem>

#include "base/cp437.h"
#include "base/journal.h"
#include "dos/dos_names.h"
#include "dos/folder_listing.h"
#include "host/drive_file_work.h"

namespace cuedeck {

// Whether the journal is open is asked once, here; history_event relies on that answer for the
// life of the object.
JournalLog::JournalLog(const dos::Drive& drive) : drive_(drive), open_(journal_is_open()) {}

// Everything the controller says outside the history: passed-over songs,
// lost history lines, a player that failed. Each asks the operator to look.
void JournalLog::write_line(std::string_view line) { write_to_journal(JournalPriority::warning, line); }

// Each DOS path is resolved on first use and then kept, so later events reuse the first answer
// even if the host folders have changed since.
const std::string& JournalLog::host_path(std::string_view dos_path) {
  auto known = host_paths_.find(dos_path);
  if (known == host_paths_.end()) {
    known = host_paths_.emplace(std::string(dos_path), host_target(drive_, dos_path)).first;
  }
  return known->second;
}

// An existing entry gives the file's actual host name. When none is found the name is converted
// from its DOS form, so the line still carries a path.
std::string JournalLog::song_path(std::string_view dos_folder, std::string_view song) {
  const std::filesystem::path folder = host_path(dos_folder);
  if (const auto entry = dos::find_entry(folder, song)) return entry->host_path().string();
  return (folder / dos::host_name_from_dos(song)).string();
}

void JournalLog::history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) {
  if (!open_) return;
  const std::string name = utf8_from_cp437(song);
  std::string line;
  switch (event) {
    case HistoryEvent::start: line = "started"; break;
    case HistoryEvent::clean_up: line = "destroyed any songs left in " + host_path(dos_path); break;
    case HistoryEvent::missing_intro: line = "terminated: the intro " + host_path(dos_path) + " is missing"; break;
    case HistoryEvent::intake: line = "moved all new songs from " + host_path(dos_path) + " to the queue"; break;
    case HistoryEvent::queue_to_play: line = "moved the next song into " + host_path(dos_path); break;
    case HistoryEvent::started_playing:
      line = "started playing " + name + " (" + song_path(dos_path, song) + ")";
      break;
    case HistoryEvent::stopped_playing: line = "stopped playing " + name + " (" + host_path(dos_path) + ")"; break;
    case HistoryEvent::destroyed: line = "destroyed " + name + ", played as " + host_path(dos_path); break;
    case HistoryEvent::ran_out: line = "ran out of songs; waiting for more in " + host_path(dos_path); break;
    case HistoryEvent::terminate: line = "terminated"; break;
  }
  // The missing intro ends the run; the rest is the history as it goes.
  write_to_journal(event == HistoryEvent::missing_intro ? JournalPriority::error : JournalPriority::info,
                   "cuedeck: " + line);
}

}  // namespace cuedeck
