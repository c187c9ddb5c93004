// The player's progress line: a bar with elapsed and total time, as plain
// text of a fixed width so that each update overwrites the last one exactly.
#pragma once

#include <string>

namespace cuedeck::player {

// "MM:SS" below an hour, "H:MM:SS" from an hour on; negative reads "--:--".
std::string format_clock(double seconds);

// "[#####-----] 01:23 / 03:45", exactly `width` columns (at least 20).
// A negative total means unknown: the bar stays empty and shows "--:--".
std::string format_progress_line(double elapsed, double total, int width);

}  // namespace cuedeck::player
