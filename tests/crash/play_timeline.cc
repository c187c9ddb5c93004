// Plays paired with their ends by player process; kills with the starts
// on either side of them.
#include "play_timeline.h"

#include <algorithm>

namespace cuedeck::crash {
namespace {

bool contains(const std::vector<pid_t>& pids, pid_t pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

void add_event(Timeline& timeline, const Event& event, std::map<pid_t, std::size_t>& unfinished) {
  auto& plays = timeline.plays;
  if (const auto* start = std::get_if<PlayerStart>(&event)) {
    plays.push_back({*start, false, std::nullopt});
    for (auto it = timeline.kills.rbegin(); it != timeline.kills.rend() && !it->first_start_after; ++it) {
      it->first_start_after = plays.size() - 1;
    }
    unfinished[start->pid] = plays.size() - 1;
  } else if (const auto* end = std::get_if<PlayerEnd>(&event)) {
    if (const auto it = unfinished.find(end->pid); it != unfinished.end()) {
      plays[it->second].full = true;
      unfinished.erase(it);
    }
  } else if (const auto* kill = std::get_if<KillEvent>(&event)) {
    KillFacts facts{*kill, std::nullopt, std::nullopt, std::nullopt};
    if (!plays.empty()) facts.last_start_before = plays.size() - 1;
    timeline.kills.push_back(std::move(facts));
  } else if (const auto* seen = std::get_if<SeenFile>(&event)) {
    if (seen->id) timeline.last_seen[*seen->id] = *seen;
    if (!timeline.kills.empty() && timeline.kills.back().kill.number == seen->kill && seen->place == "play" &&
        seen->name == "playing.mp3") {
      timeline.kills.back().playing_file = seen->id;
    }
  }
}

bool started_on(const Timeline& timeline, const std::optional<std::size_t>& play, pid_t pid) {
  return play && timeline.plays[*play].start.pid == pid;
}

// A song was playing at a kill when its player existed then (its process
// was frozen with the rest) and its start is the last one before the kill,
// or the first one after it (the process had not logged its start yet).
// A player on playing.mp3 that never logged its start at all (it was
// killed first) played the song that file held.
void mark_songs_at_kills(Timeline& timeline) {
  for (const auto& facts : timeline.kills) {
    for (const auto& before_or_after : {facts.last_start_before, facts.first_start_after}) {
      if (!before_or_after) continue;
      Play& play = timeline.plays[*before_or_after];
      if (!play.at_kill && contains(facts.kill.pids, play.start.pid)) play.at_kill = facts.kill.number;
    }
    for (const auto& player : facts.kill.players) {
      const bool logged = started_on(timeline, facts.last_start_before, player.pid) ||
                          started_on(timeline, facts.first_start_after, player.pid);
      if (!logged && player.argument == kPlayingArgument && facts.playing_file) {
        timeline.unlogged_at_kill.emplace(*facts.playing_file, facts.kill.number);
      }
    }
  }
}

}  // namespace

Timeline build_timeline(const EventLog& log) {
  Timeline timeline;
  std::map<pid_t, std::size_t> unfinished;
  for (const auto& event : log.events) add_event(timeline, event, unfinished);
  mark_songs_at_kills(timeline);
  return timeline;
}

}  // namespace cuedeck::crash
