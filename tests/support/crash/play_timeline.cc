// Plays paired with their ends by player process; kills with the starts
// on either side of them.
#include "play_timeline.h"

#include <algorithm>

namespace cuedeck::testing {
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

// A song was playing at a kill when its player existed then (its process
// was frozen with the rest) and its start is the last one before the kill,
// or the first one after it (the process had not logged its start yet).
// The song that playing.mp3 held at a kill is the one being played too,
// whether its player had logged its start, had not yet, or had not even
// been started: the service gives a song that name, after its Started
// Playing line, just before it starts the player, and destroys what holds
// it after a stop.
void mark_songs_at_kills(Timeline& timeline) {
  for (const auto& facts : timeline.kills) {
    for (const auto& before_or_after : {facts.last_start_before, facts.first_start_after}) {
      if (!before_or_after) continue;
      Play& play = timeline.plays[*before_or_after];
      if (!play.at_kill && contains(facts.kill.pids, play.start.pid)) play.at_kill = facts.kill.number;
    }
    if (facts.playing_file) timeline.unlogged_at_kill[*facts.playing_file].push_back(facts.kill.number);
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

}  // namespace cuedeck::testing
