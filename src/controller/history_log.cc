// Forms the history line and appends it through the drive layer, with the
// same bytes an echo of it would write: the song name literally, whatever
// it holds. Written directly rather than by an echo command, because only
// a direct write can take back a line cut short by a full medium and say
// why a line was lost.
#include "controller/history_log.h"

#include <string>

namespace cuedeck {

void HistoryLog::append(CodePosition where, const HistoryLine& message,
                        std::string_view song_name, std::string_view target) {
  const std::string date = ops_.date_text(where);
  const std::string time = ops_.time_text(where.plus<1>());
  const std::string line = date + " " + time + std::string(message.text) + std::string(song_name);
  const std::string problem = ops_.append_line_directly(where.plus<2>(), target, line);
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
