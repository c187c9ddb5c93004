// When and how progress lines are written.
#include "player/terminal/progress_display.h"

#include "player/terminal/progress_line.h"

namespace cuedeck::player {

void ProgressDisplay::update(double elapsed, double total, Pacer::TimePoint now) {
  if (!terminal_) return;
  if (shown_once_ && now - last_shown_ < kInterval) return;
  out_ << '\r' << format_progress_line(elapsed, total, kWidth) << std::flush;
  line_open_ = true;
  shown_once_ = true;
  last_shown_ = now;
}

void ProgressDisplay::break_line() {
  if (!line_open_) return;
  out_ << '\n' << std::flush;
  line_open_ = false;
}

void ProgressDisplay::finish(double elapsed, double total) {
  if (line_open_) out_ << '\r';
  out_ << format_progress_line(elapsed, total, kWidth) << '\n' << std::flush;
  line_open_ = false;
}

}  // namespace cuedeck::player
