// File work the controller does itself, through the drive layer: history
// lines, moves and renames whose command would be longer than the
// interpreter takes (124 characters: a cut command would lose its
// redirection or destination), appended whole or not at all; and checking
// what a command really did, so that a failed move is never logged or
// played as if it had worked, and a history line that did not arrive is
// told to the operator with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cuedeck {

class DirectFileWork {
 public:
  virtual ~DirectFileWork() = default;
  // Same effect as echo TEXT>>PATH. Empty when the line was written, else
  // what stopped it, naming the host file and the reason.
  virtual std::string append_line(std::string_view dos_path, std::string_view text) = 0;
  // Same effect as move NAME FOLDER; false when the file did not move.
  virtual bool move_file(std::string_view dos_name, std::string_view dos_folder) = 0;
  // Same effect as rename NAME NEW_NAME in the current folder.
  virtual bool rename_file(std::string_view dos_name, std::string_view new_name) = 0;
  // Whether the DOS path names an existing file.
  virtual bool file_exists(std::string_view dos_path) = 0;
  // The size of the file the DOS path names, or -1 when there is none: a
  // look before a command appends a line to it.
  virtual std::int64_t file_size(std::string_view dos_path) = 0;
  // Whether that file grew from `size_before` by exactly `text` and its
  // CR LF, as an echo TEXT>>PATH appends it: empty when it did, else what
  // went wrong, naming the host file. Looks only; never fails.
  virtual std::string line_appended(std::string_view dos_path, std::string_view text,
                                    std::int64_t size_before) = 0;
};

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
