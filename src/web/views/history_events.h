// What the history log says about playing: the song playing now (the last
// "Started Playing" line with no "Stopped Playing" after it, and no new
// start of the service, which destroys a song left playing) and the songs
// played before, newest first. Names and times come back as UTF-8; the log
// is in code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::web {

struct HistorySong {
  std::string name;
  std::string stamp;  // "MM-DD-YYYY HH:MM:SS", as the log has it
  auto operator<=>(const HistorySong&) const = default;
};

struct HistoryEvents {
  std::optional<HistorySong> playing;
  std::vector<HistorySong> played;  // newest first
  bool any_line = false;  // the log holds at least one dated line
  bool ended = false;     // its last word is that the service terminated
};

// A line's time as seconds since the epoch, read as this machine's local
// time (the service writes it so); nullopt when it is no valid time.
std::optional<std::int64_t> stamp_seconds(std::string_view stamp);

// From the log's text (or its tail: a first line cut short is passed over).
HistoryEvents read_history_events(std::string_view cp437_log, std::size_t played_count);

// The last `max_bytes` of the log, starting at a line; empty when it
// cannot be read.
std::string read_history_tail(const std::filesystem::path& log, std::size_t max_bytes);

}  // namespace cuedeck::web
