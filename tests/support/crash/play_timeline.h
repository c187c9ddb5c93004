// The plays of a run read off its event log: each with whether it got to
// the end and whether it was playing at a kill, and each kill with the
// starts around it and the song that playing.mp3 held.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "crash_events.h"

namespace cuedeck::testing {

inline constexpr std::string_view kPlayingArgument = "c:\\mp3serv\\playing\\playing.mp3";

struct Play {
  PlayerStart start;
  bool full = false;
  std::optional<int> at_kill;  // the kill it was playing at
};

// A kill and the starts around it.
struct KillFacts {
  KillEvent kill;
  std::optional<std::size_t> last_start_before;
  std::optional<std::size_t> first_start_after;
  std::optional<int> playing_file;  // the song in playing.mp3 at the kill
};

// Everything in order of the log.
struct Timeline {
  std::vector<Play> plays;
  std::vector<KillFacts> kills;
  std::map<int, SeenFile> last_seen;    // by song id
  // Song id: every kill at which playing.mp3 held it, its player's start
  // logged or not (an orderly stop puts it back, so it can be there again).
  std::map<int, std::vector<int>> unlogged_at_kill;
};

Timeline build_timeline(const EventLog& log);

}  // namespace cuedeck::testing
