// Whether the jukebox plays, and when each song waiting will start: from
// the history log's last words, the lengths of the songs and the time the
// song playing has played. The service itself is not asked: a jukebox
// whose song has long outlived its length with no further line has stopped.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "dos/service_control.h"
#include "web/views/history_events.h"

namespace cuedeck::web {

enum class JukeboxState { playing, idle, stopped, unknown };

// "playing", "idle", "stopped" or "unknown", as the API names them.
std::string_view state_name(JukeboxState state);

// How long past its length a song may seem to play before the jukebox
// counts as stopped: the player's start and end, and lengths told from a
// bit rate, are not exact.
double outlived_margin(double song_seconds);

// `playing_seconds`: the length of the song playing; `elapsed`: the time
// since its start line.
JukeboxState jukebox_state(const HistoryEvents& events, std::optional<double> playing_seconds,
                           std::optional<double> elapsed);

// The run lock's word over the history's guess: with no service holding
// the drive the jukebox is stopped, whatever the history's last line;
// with one, it plays when the history says a song started, else idles.
// The guess stands only when the lock cannot be looked at.
JukeboxState judged_by_run_state(JukeboxState guessed, dos::RunState run, const HistoryEvents& events);

// Seconds left of the song playing, never below 0.
std::optional<double> seconds_left(std::optional<double> playing_seconds, std::optional<double> elapsed);

// Seconds until each song waiting starts, in play order: what is left of
// the one playing (none when idle) and the lengths of those before it.
// Unknown from the first song whose wait holds an unknown length, and for
// all of them when the jukebox is not running.
std::vector<std::optional<double>> start_estimates(JukeboxState state, std::optional<double> left,
                                                   const std::vector<std::optional<double>>& lengths);

}  // namespace cuedeck::web
