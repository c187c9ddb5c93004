// Forms the history command, as the design has it: echo of the line with
// the song name quoted and escaped, so the interpreter takes none of its
// characters as a switch, redirection or separator and echo writes it
// literally. A command that would be cut at the interpreter's limit is done
// directly instead, with the same line. The interpreter's >> appends a line
// whole or not at all; whether it arrived is learnt by a look at the log,
// as moves are checked, so the operator hears when lines start being lost
// and when they are written again.
#include "controller/history_log.h"

#include <string>

#include "dos/command_quoting.h"
#include "ports/command_runner.h"

namespace cuedeck {

void HistoryLog::append(Positions<4> where, const HistoryLine& message,
                        std::string_view song_name, std::string_view target) {
  const std::string date = ops_.date_text(where);
  const std::string time = ops_.time_text(where.plus<1>());
  const std::string stamp = date + " " + time + std::string(message.text);
  const std::string line = stamp + std::string(song_name);
  std::string command = "echo " + stamp;
  if (!song_name.empty()) command += dos::quote_argument(song_name);
  command += ">>";
  command += target;

  std::string problem;
  if (command.size() <= kCommandTextLimit) {
    const std::int64_t size_before = ops_.file_size(target);
    ops_.run_command_line(where.plus<2>(), command);
    problem = ops_.line_appended(target, line, size_before);
  } else {
    problem = ops_.append_line_directly(where.plus<2>(), target, line);
  }
  ops_.statement_check(where.plus<3>());
  ops_.history_event(message.event, song_name, message.concerns);

  if (!problem.empty() && !failing_) {
    ops_.operator_line("cuedeck: history lines are being lost: " + problem + "\n");
  } else if (problem.empty() && failing_) {
    ops_.operator_line("cuedeck: history lines are written again\n");
  }
  failing_ = !problem.empty();
}

}  // namespace cuedeck
