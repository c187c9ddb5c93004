// Flushing the display memory to the terminal.

#include "console/terminal_screen.h"

#include "base/journal.h"
#include "base/write_all.h"

namespace cuedeck {

TerminalScreen::TerminalScreen(int output_fd, TerminalSession* session)
    : fd_(output_fd), session_(session) {}

void TerminalScreen::show(const DisplayMemory& display, CursorState cursor) {
  if (session_) session_->note_print_position(cursor.position);
  // A size check at each flush catches a resize without a signal handler.
  const TerminalSize size = terminal_size(fd_);
  if (size != shown_size_) shown_.reset();
  if (size != told_size_) {
    // Never on the screen, which must stay exact: the journal only.
    told_size_ = size;
    const std::string line = small_terminal_line(size, display.rows(), display.width());
    write_to_journal(JournalPriority::warning, line);
  }
  if (shown_ && shown_->cells == display && shown_->cursor.visible == cursor.visible &&
      shown_->cursor.position == cursor.position)
    return;
  const std::string bytes =
      render_frame(shown_ ? &*shown_ : nullptr, display, cursor, size);
  if (!write_all(fd_, bytes)) {
    shown_.reset();  // unknown what arrived: draw it all next time
    return;
  }
  shown_size_ = size;
  if (shown_) {
    shown_->cells = display;
    shown_->cursor = cursor;
  } else {
    shown_.emplace(ShownFrame{display, cursor});
  }
}

}  // namespace cuedeck
