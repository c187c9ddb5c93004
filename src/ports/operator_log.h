// The operator's journal (a service manager's), never the screen: plain
// lines, and each history line in the journal's own form.
#pragma once

#include <string_view>

namespace cuedeck {

// What a history line records, for the journal's own form of it.
enum class HistoryEvent {
  start, clean_up, missing_intro, intake, queue_to_play, started_playing, stopped_playing,
  destroyed, ran_out, terminate,
};

// Lines for the operator (a service manager's journal), never the screen.
class OperatorLog {
 public:
  virtual ~OperatorLog() = default;
  virtual void write_line(std::string_view line) = 0;
  // The journal's line for a history line: in UTF-8, with host paths.
  // `song` is the song's DOS-side name as the history line gives it (or
  // empty); `dos_path` the folder or file the event concerns (or empty): for
  // a song that starts, the folder it is in under its own name.
  virtual void history_event(HistoryEvent event, std::string_view song,
                             std::string_view dos_path) = 0;
};

}  // namespace cuedeck
