// Shows the progress line: on a terminal rewritten in place with a carriage
// return a few times a second, elsewhere only once at the end.
#pragma once

#include <chrono>
#include <ostream>

#include "player/output/audio_sink.h"

namespace cuedeck::player {

class ProgressDisplay {
 public:
  // Columns of the progress line; with the carriage return and no wrap it
  // stays well inside an 80-column row.
  static constexpr int kWidth = 72;
  static constexpr std::chrono::milliseconds kInterval{250};

  ProgressDisplay(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}

  void update(double elapsed, double total, Pacer::TimePoint now);
  // Ends an open progress line, so that a notice can follow on its own line.
  void break_line();
  // The final line.
  void finish(double elapsed, double total);

 private:
  std::ostream& out_;
  bool terminal_;
  bool line_open_ = false;
  bool shown_once_ = false;
  Pacer::TimePoint last_shown_{};
};

}  // namespace cuedeck::player
