// The state table and the running sum of the estimates.
#include "web/views/jukebox_state.h"

#include <algorithm>

namespace cuedeck::web {

// Judges the jukebox from its history and the song's clock, lets the run lock overrule that guess,
// and from the state and the seconds left works out when each waiting song starts. The functions
// share no state: the caller passes one's result to the next.
std::string_view state_name(JukeboxState state) {
  switch (state) {
    case JukeboxState::playing: return "playing";
    case JukeboxState::idle: return "idle";
    case JukeboxState::stopped: return "stopped";
    case JukeboxState::unknown: break;
  }
  return "unknown";
}

// 35 seconds for a song of 200, 15.1 for one of a second.
double outlived_margin(double song_seconds) { return 15.0 + 0.1 * song_seconds; }

JukeboxState jukebox_state(const HistoryEvents& events, std::optional<double> playing_seconds,
                           std::optional<double> elapsed) {
  if (!events.any_line) return JukeboxState::unknown;
  // Comes before the look at `playing`, so an ended run is stopped even with a song still set.
  if (events.ended) return JukeboxState::stopped;
  if (!events.playing) return JukeboxState::idle;
  if (playing_seconds && elapsed && *elapsed > *playing_seconds + outlived_margin(*playing_seconds)) {
    return JukeboxState::stopped;
  }
  return JukeboxState::playing;
}

JukeboxState judged_by_run_state(JukeboxState guessed, dos::RunState run, const HistoryEvents& events) {
  switch (run) {
    case dos::RunState::not_running: return JukeboxState::stopped;
    case dos::RunState::running: return events.playing && !events.ended ? JukeboxState::playing : JukeboxState::idle;
    case dos::RunState::unknown: break;
  }
  return guessed;
}

std::optional<double> seconds_left(std::optional<double> playing_seconds, std::optional<double> elapsed) {
  if (!playing_seconds || !elapsed) return std::nullopt;
  // A negative elapsed time gives the whole length. The length must not be negative, as std::clamp
  // needs ordered bounds.
  return std::clamp(*playing_seconds - *elapsed, 0.0, *playing_seconds);
}

std::vector<std::optional<double>> start_estimates(JukeboxState state, std::optional<double> left,
                                                   const std::vector<std::optional<double>>& lengths) {
  // Stays empty when stopped or unknown.
  std::optional<double> wait;
  if (state == JukeboxState::idle) wait = 0.0;
  if (state == JukeboxState::playing) wait = left;
  std::vector<std::optional<double>> starts;
  for (const auto& length : lengths) {
    starts.push_back(wait);
    if (wait && length) {
      *wait += *length;
    } else {
      // Once empty it is never filled again.
      wait.reset();
    }
  }
  return starts;
}

}  // namespace cuedeck::web
