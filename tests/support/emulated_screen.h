// A terminal emulator's screen (libvterm) for tests: bytes in, and what a
// user would see out: rows as text, colours as PC colours, the cursor, and
// a dump of the whole screen in the display memory's dump format.
#pragma once

#include <vterm.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cuedeck::testing {

class EmulatedScreen {
 public:
  EmulatedScreen(int rows, int columns);
  ~EmulatedScreen();
  EmulatedScreen(const EmulatedScreen&) = delete;
  EmulatedScreen& operator=(const EmulatedScreen&) = delete;

  void feed(std::string_view bytes);
  // Where the terminal's answers (a cursor position report) go.
  void on_answer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // 1-based, like the console's rows and columns.
  VTermScreenCell cell(int row, int column) const;
  char32_t glyph(int row, int column) const;
  // The row's text (UTF-8, trailing blanks cut).
  std::string row(int row) const;
  // The cell's foreground as a PC colour 0-15; -1 for one that is none.
  int colour(int row, int column) const;
  std::pair<int, int> cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  int scrolled_lines() const { return scrolled_lines_; }
  // "NN|text" per row, as dump_rows() gives for the display memory.
  std::string dump() const;

 private:
  static int on_property(VTermProp prop, VTermValue* value, void* self);
  static int on_push_line(int columns, const VTermScreenCell* cells, void* self);
  static void on_output(const char* bytes, std::size_t length, void* self);

  int rows_;
  int columns_;
  VTerm* vterm_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
  std::function<void(std::string_view)> answer_;
  bool cursor_visible_ = true;
  int scrolled_lines_ = 0;
};

// The dump of a screen that shows `rows` from the top and nothing below.
std::string screen_dump(const std::vector<std::string>& rows, int total_rows = 25);

}  // namespace cuedeck::testing
