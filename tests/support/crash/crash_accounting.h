// Accounts for every uploaded song once a kill-and-restart run is over:
// each was played once in full with its own content, is still waiting, or
// was the song playing at a kill; anything else, and any damaged file or
// history line, is a fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::testing {

struct Upload {
  int id = 0;
  std::string host_name;
  // The name as the history shows it (code page 437).
  std::string announced;
};

enum class Place { upload, queue, play };

struct FinalFile {
  Place place = Place::queue;
  std::string name;
  std::string content;
};

struct RunRecord {
  std::vector<Upload> uploads;
  std::string event_log;
  std::string history;
  std::vector<FinalFile> final_files;  // every entry but folders
};

enum class FaultKind {
  played_twice,         // played in full more than once
  replayed,             // started again after its full play or after a kill cut it off
  wrong_content,        // announced as one song, played with another's content
  truncated,            // played from a file that was not the whole song
  lost,                 // not played, not waiting, not the song at a kill
  damaged_file,         // a file left in the upload or queue folder that is no whole song
  duplicate_copy,       // a song waiting twice, or waiting after its full play
  misnamed,             // a song waiting under a name it was not uploaded with
  left_in_play_folder,  // anything left in the play folder at the end
  damaged_intro,        // the intro was not played whole
  strange_argument,     // the player was handed neither the intro nor playing.mp3
  bad_history_line,     // a history line that is not one whole dated line
  bad_stop,             // SIGTERM did not end the service cleanly (from the harness)
};

struct Fault {
  FaultKind kind = FaultKind::lost;
  int song = -1;  // -1: no song in particular
  std::string detail;
};

struct Tally {
  int uploaded = 0;
  int played_once = 0;
  int waiting = 0;
  int destroyed_at_kill = 0;
  // Cut off by an orderly stop and so put back into the queue (each is also
  // counted by how it ended: played, waiting).
  int put_back_at_stop = 0;
  int unreadable_event_lines = 0;
  std::vector<Fault> faults;
};

Tally account(const RunRecord& record);
std::string_view fault_name(FaultKind kind);
std::string_view place_name(Place place);

}  // namespace cuedeck::testing
