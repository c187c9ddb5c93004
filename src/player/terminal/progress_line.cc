// Progress line text; no I/O here.
#include "player/terminal/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace cuedeck::player {

std::string format_clock(double seconds) {
  if (seconds < 0 || !std::isfinite(seconds)) return "--:--";
  const long whole = static_cast<long>(seconds);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%02ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

std::string format_progress_line(double elapsed, double total, int width) {
  width = std::max(width, 20);
  const bool known = total > 0 && std::isfinite(total);
  if (known) elapsed = std::min(elapsed, total);
  elapsed = std::max(elapsed, 0.0);

  // The elapsed field is padded to the width of the total so that the line
  // keeps its length when, say, 9:59 turns into 10:00 of a long song.
  const std::string total_text = format_clock(known ? total : -1);
  std::string elapsed_text = format_clock(elapsed);
  if (elapsed_text.size() < total_text.size()) {
    elapsed_text.insert(0, total_text.size() - elapsed_text.size(), ' ');
  }
  const std::string times = elapsed_text + " / " + total_text;

  const int bar_width = std::max(1, width - 3 - static_cast<int>(times.size()));
  const int filled = known ? static_cast<int>(bar_width * (elapsed / total)) : 0;
  std::string line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                     std::string(static_cast<std::size_t>(bar_width - filled), '-') + "] " + times;
  line.resize(static_cast<size_t>(width), ' ');
  return line;
}

}  // namespace cuedeck::player
