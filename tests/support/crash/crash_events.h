// The event log that the stand-in player and the harness share: what each
// player was handed and whether it got through its song, each kill with
// the processes it froze, and what the folders held at that moment. Each
// append is a single write, so lines of different processes never mix.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crash_song.h"

namespace cuedeck::testing {

// A player started: its argument, what the file held, and the history
// log's last line at that moment (the song the service announced).
struct PlayerStart {
  pid_t pid = 0;
  std::string argument;
  SongCheck song;
  std::string announced;
};

// A player got to the end of its song.
struct PlayerEnd {
  pid_t pid = 0;
  SongCheck song;
};

// A player process that existed at a kill, with the file it was handed:
// it may not have logged its start yet (and never will, if it was killed).
struct RunningPlayer {
  pid_t pid = 0;
  std::string argument;
};

// A kill, logged while every process of the service stood frozen: its
// number, its kind (service, interpreter, player, sigterm), every process
// that existed then and which of them were players.
struct KillEvent {
  int number = 0;
  std::string target;
  std::vector<pid_t> pids;
  std::vector<RunningPlayer> players;
};

// A file in a folder of the service at a kill (for the report only).
struct SeenFile {
  int kill = 0;
  std::string place;
  std::string name;
  std::optional<int> id;
};

using Event = std::variant<PlayerStart, PlayerEnd, KillEvent, SeenFile>;

struct EventLog {
  std::vector<Event> events;
  int unreadable_lines = 0;
};

std::string format_event(const Event& event);
std::optional<Event> parse_event(std::string_view line);
EventLog parse_event_log(std::string_view text);
// Appends the events' lines in one write; false when that failed.
bool append_events(const std::string& log_path, const std::vector<Event>& events);

}  // namespace cuedeck::testing
