// The terminal renderer: from what the terminal shows now and what the
// display memory holds, the bytes that bring the terminal up to date. Pure:
// no I/O. The display occupies the terminal's top-left 25 x W cells.
#pragma once

#include <string>

#include "console/display_memory.h"
#include "console/screen_output.h"

namespace cuedeck {

struct TerminalSize {
  int rows = DisplayMemory::kRows;
  int columns = 80;
  bool operator==(const TerminalSize&) const = default;
};

// What the terminal is known to show after a flush.
struct ShownFrame {
  DisplayMemory cells;
  CursorState cursor;
};

// last == nullptr: the terminal's content is unknown (the run's first flush,
// a resize), so every cell in view is drawn. Cells beyond the terminal's
// size are clipped. Only cells that differ from `last` are sent, and the
// real terminal never scrolls: after a cell in the terminal's last column
// the cursor is always placed anew before anything else is written.
std::string render_frame(const ShownFrame* last, const DisplayMemory& current,
                         CursorState cursor, TerminalSize size);

// The operator's line for a terminal too small for the screen of
// `rows` x `columns` (what lies beyond it is never seen); empty when it
// is large enough.
std::string small_terminal_line(TerminalSize size, int rows, int columns);

// The parts of the rendering that the terminal session also needs.
std::string cursor_to(Position position);      // CUP, 1-based
std::string sgr_for_attribute(std::uint8_t attribute);
inline constexpr const char* kHideCursor = "\x1b[?25l";
inline constexpr const char* kShowCursor = "\x1b[?25h";
inline constexpr const char* kResetAttributes = "\x1b[0m";

}  // namespace cuedeck
