// libvterm's screen layer behind the tests' questions.
#include "support/emulated_screen.h"

#include <cstdio>

#include "base/pc_colours.h"
#include "base/utf8.h"

namespace cuedeck::testing {

EmulatedScreen::EmulatedScreen(int rows, int columns)
    : rows_(rows), columns_(columns), vterm_(vterm_new(rows, columns)) {
  // The callbacks are in place before the reset, so the properties it reports already reach
  // on_property. libvterm keeps the pointers to callbacks_ and to this object, which therefore
  // must stay at one address; the class is not copyable.
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  callbacks_.settermprop = &EmulatedScreen::on_property;
  callbacks_.sb_pushline = &EmulatedScreen::on_push_line;
  vterm_screen_set_callbacks(screen_, &callbacks_, this);
  vterm_output_set_callback(vterm_, &EmulatedScreen::on_output, this);
  vterm_screen_reset(screen_, 1);
}

EmulatedScreen::~EmulatedScreen() { vterm_free(vterm_); }

void EmulatedScreen::feed(std::string_view bytes) {
  vterm_input_write(vterm_, bytes.data(), bytes.size());
}

// Only the cursor's visibility is kept. Returning 1 tells libvterm that the property was accepted,
// whichever it was.
int EmulatedScreen::on_property(VTermProp prop, VTermValue* value, void* self) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    static_cast<EmulatedScreen*>(self)->cursor_visible_ = value->boolean != 0;
  }
  return 1;
}

// Called as a line leaves the top of the screen; the line is counted, its cells are not stored.
int EmulatedScreen::on_push_line(int, const VTermScreenCell*, void* self) {
  ++static_cast<EmulatedScreen*>(self)->scrolled_lines_;
  return 1;
}

void EmulatedScreen::on_output(const char* bytes, std::size_t length, void* self) {
  auto* screen = static_cast<EmulatedScreen*>(self);
  // Answers given before on_answer() has set a receiver are dropped.
  if (screen->answer_) screen->answer_(std::string_view(bytes, length));
}

VTermScreenCell EmulatedScreen::cell(int row, int column) const {
  VTermScreenCell cell{};
  // libvterm counts from 0, so row 1, column 80 here is its row 0, column 79.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell;
}

char32_t EmulatedScreen::glyph(int row, int column) const {
  const char32_t c = cell(row, column).chars[0];
  return c == 0 ? U' ' : c;
}

std::string EmulatedScreen::row(int row_number) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) {
    const VTermScreenCell c = cell(row_number, column);
    // A cell never written holds no character and becomes a blank, which keeps later text in its
    // column.
    if (c.chars[0] == 0) {
      text += ' ';
      continue;
    }
    // One cell can hold a base character and combining marks, in order, ended by a 0 unless the
    // array is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(text, c.chars[i]);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int EmulatedScreen::colour(int row, int column) const {
  const VTermScreenCell c = cell(row, column);
  VTermColor foreground = c.fg;
  // The default foreground counts as 7, even when bold. Indexed colours below 8 turn bright with
  // bold, so bold 1 becomes 9 before the mapping to a PC colour. RGB colours and indexes from 16
  // up give -1.
  if (VTERM_COLOR_IS_DEFAULT_FG(&foreground)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&foreground)) return -1;
  int ansi = foreground.indexed.idx;
  if (c.attrs.bold && ansi < 8) ansi += 8;
  if (ansi >= 16) return -1;
  return pc_colour_of_ansi(ansi);
}

std::pair<int, int> EmulatedScreen::cursor() const {
  VTermPos position{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
  return {position.row + 1, position.col + 1};
}

namespace {

// Row 3 with the text ab gives 03|ab and a line end.
std::string dump_line(int row_number, const std::string& text) {
  char label[16];
  std::snprintf(label, sizeof label, "%02d|", row_number);
  return label + text + "\n";
}

}  // namespace

std::string EmulatedScreen::dump() const {
  std::string dump;
  for (int row_number = 1; row_number <= rows_; ++row_number) dump += dump_line(row_number, row(row_number));
  return dump;
}

std::string screen_dump(const std::vector<std::string>& rows, int total_rows) {
  std::string dump;
  for (int row_number = 1; row_number <= total_rows; ++row_number) {
    const std::size_t index = static_cast<std::size_t>(row_number - 1);
    // Rows past the end of the list are empty, and list entries beyond total_rows are left out.
    // The form is that of EmulatedScreen::dump(), so the two can be compared as strings.
    dump += dump_line(row_number, index < rows.size() ? rows[index] : std::string());
  }
  return dump;
}

}  // namespace cuedeck::testing
