// The display memory shown on the user's terminal (each flush sends only
// the cells that changed since the last one, and redraws everything when
// the terminal's size has changed), or nowhere. A terminal too small for the
// screen is told to the journal, at the first flush and after each resize.
#pragma once

#include <optional>

#include "console/screen_output.h"
#include "console/terminal_renderer.h"
#include "console/terminal_session.h"

namespace cuedeck {

class TerminalScreen final : public ScreenOutput {
 public:
  // session: told the print position of every flush, for the run's end.
  TerminalScreen(int output_fd, TerminalSession* session);

  // The first flush draws every cell: what the terminal showed before the
  // run is not known, so nothing is taken as already there.
  void show(const DisplayMemory& display, CursorState cursor) override;

  // Something else wrote to the terminal: the next flush draws every cell.
  void forget_shown() { shown_.reset(); }

 private:
  int fd_;
  TerminalSession* session_;
  std::optional<ShownFrame> shown_;
  TerminalSize shown_size_;
  std::optional<TerminalSize> told_size_;  // the size the journal last heard of
};

// The screen of a headless run: shown nowhere.
class NoScreen final : public ScreenOutput {
 public:
  void show(const DisplayMemory&, CursorState) override {}
};

}  // namespace cuedeck
