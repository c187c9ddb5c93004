// Cell diffing and the ANSI/VT byte forms of cursor moves, colours and code
// page 437 glyphs in UTF-8.

#include "console/terminal_renderer.h"

#include <algorithm>
#include <optional>

#include "base/cp437.h"
#include "base/pc_colours.h"
#include "base/utf8.h"

namespace cuedeck {

namespace {

void append_number(std::string& out, int number) {
  out += std::to_string(number);
}

// The result may span several bytes but fills one column: code 0xDB becomes U+2588, three bytes in
// UTF-8.
void append_glyph(std::string& out, std::uint8_t code) {
  const char32_t glyph = unicode_from_cp437(code);
  // A control character must never reach the terminal as a function.
  if (glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) {
    out += ' ';
    return;
  }
  append_utf8(out, glyph);
}

// Tracks what this frame's bytes have already set on the terminal.
class FrameWriter {
 public:
  // The place and the attribute both start unknown, so the first cell of a frame is sent with a
  // cursor move and its colours, whatever earlier frames left behind.
  explicit FrameWriter(TerminalSize size) : size_(size) {}

  // A cell that directly follows the last one with the same attribute costs only its glyph: after
  // (3,4), the cell (3,5) needs no move.
  void write_cell(int row, int column, Cell cell) {
    if (!at_known_place(row, column)) {
      out_ += cursor_to(Position{row, column});
    }
    if (!attribute_ || *attribute_ != cell.attribute) {
      out_ += sgr_for_attribute(cell.attribute);
      attribute_ = cell.attribute;
    }
    append_glyph(out_, cell.code);
    // After the last column the terminal waits to wrap (and on the bottom
    // row, to scroll): the next write must place the cursor explicitly.
    place_ = column < size_.columns ? std::optional<Position>{{row, column + 1}}
                                    : std::nullopt;
  }

  // Must be asked before take(), which moves the bytes out.
  bool wrote_anything() const { return !out_.empty(); }
  std::string take() { return std::move(out_); }

 private:
  bool at_known_place(int row, int column) const {
    return place_ && place_->row == row && place_->column == column;
  }

  TerminalSize size_;
  std::string out_;
  std::optional<Position> place_;
  std::optional<std::uint8_t> attribute_;
};

// The inner max keeps the clamp's upper bound at 1 or more, as std::clamp is undefined when the
// bounds cross, which a size of 0 would cause. On a 20 x 60 terminal, {25, 80} becomes {20, 60}.
Position clip_to(Position position, TerminalSize size) {
  return Position{std::clamp(position.row, 1, std::max(1, size.rows)),
                  std::clamp(position.column, 1, std::max(1, size.columns))};
}

bool same_cursor(const CursorState& a, const CursorState& b) {
  return a.visible == b.visible && a.position == b.position;
}

}  // namespace

std::string cursor_to(Position position) {
  std::string out = "\x1b[";
  append_number(out, position.row);
  out += ';';
  append_number(out, position.column);
  out += 'H';
  return out;
}

// Bits 0-3 are the foreground, bits 4-6 the background and bit 7 blink. The leading 0 resets
// everything first, so blink from the previous cell does not linger. 0x8F gives "0;97;40;5".
std::string sgr_for_attribute(std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  std::string out = "\x1b[0;";
  // The modulo drops the intensity bit, so colours 1 and 9 share a table entry and differ only in
  // the base, 30 or 90.
  const auto ansi = [](int pc) { return kAnsiFromPc[static_cast<std::size_t>(pc % 8)]; };
  append_number(out, foreground < 8 ? 30 + ansi(foreground) : 90 + ansi(foreground));
  out += ';';
  append_number(out, 40 + ansi(background));
  if (attribute & 0x80) out += ";5";
  out += 'm';
  return out;
}

std::string render_frame(const ShownFrame* last, const DisplayMemory& current,
                         CursorState cursor, TerminalSize size) {
  // Frames of different widths cannot be compared cell by cell, so the old one counts as unknown.
  if (last && last->cells.width() != current.width()) last = nullptr;
  const int rows = std::min(size.rows, current.rows());
  const int columns = std::min(size.columns, current.width());

  // Takes the terminal's size, not the clipped one, because wrapping happens at the terminal's own
  // last column.
  FrameWriter cells(size);
  for (int row = 1; row <= rows; ++row)
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = current.at(row, column);
      if (last && last->cells.at(row, column) == cell) continue;
      cells.write_cell(row, column, cell);
    }

  // An unknown cursor counts as visible, so that it does get hidden.
  const bool was_visible = !last || last->cursor.visible;
  const bool drew = cells.wrote_anything();
  std::string out;
  // Hide a visible cursor while drawing, so it does not run over the screen.
  if (drew && was_visible) out += kHideCursor;
  out += cells.take();

  if (cursor.visible) {
    // Drawing moves the cursor, so any drawn cell makes its position stale even if the wanted
    // position is unchanged. The move goes out before the show, so the cursor does not appear in
    // the wrong place.
    if (drew || !last || !same_cursor(last->cursor, cursor))
      out += cursor_to(clip_to(cursor.position, size));
    if (drew || !last || !last->cursor.visible) out += kShowCursor;
  } else if (was_visible && !drew) {
    // Only for a frame that changes no cell; otherwise the hide has already gone out ahead of the
    // cells.
    out += kHideCursor;
  }
  return out;
}

std::string small_terminal_line(TerminalSize size, int rows, int columns) {
  if (size.rows >= rows && size.columns >= columns) return {};
  return "cuedeck: the terminal is " + std::to_string(size.rows) + " rows x " +
         std::to_string(size.columns) + " columns, smaller than the " + std::to_string(columns) +
         "x" + std::to_string(rows) + " the screen needs, which it cuts off; resize it to at least " +
         std::to_string(columns) + " columns and " + std::to_string(rows) +
         " rows, or use a console of that size\n";
}

}  // namespace cuedeck
