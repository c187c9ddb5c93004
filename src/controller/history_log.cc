// Forms the history command. The song name goes in quoted and escaped, so
// the interpreter takes none of its characters as a switch, redirection or
// separator, and echo writes it literally. A command that would be cut at
// the interpreter's limit is done directly instead, with the same line.
#include "controller/history_log.h"

#include <string>

#include "dos/command_quoting.h"
#include "host/interpreter_command.h"

namespace cuedeck {

void append_history_line(Operations& ops, std::string_view message,
                         std::string_view song_name, std::string_view target) {
  const std::string date = ops.date_text();
  const std::string time = ops.time_text();
  const std::string stamp = date + " " + time + std::string(message);

  std::string command = "echo " + stamp;
  if (!song_name.empty()) command += dos::quote_argument(song_name);
  command += ">>";
  command += target;

  if (command.size() <= kCommandTextLimit) {
    ops.run_command_line(command);
  } else {
    ops.append_line_directly(target, stamp + std::string(song_name));
  }
  ops.statement_check();
}

}  // namespace cuedeck
