// libvterm's state layer drawing into the display memory: glyphs become
// code page 437 cells, ANSI colours become PC attributes, and scrolls and
// erases move and blank cells. The command's terminal scrolls all 25 rows,
// as the platform's own text output does; the console's scroll window
// (rows 1-24) governs only the service's own printing.
#include "host/display_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <utility>
#include <vector>

#include "base/cp437.h"
#include "base/pc_colours.h"

namespace cuedeck {
namespace {

constexpr int kDefaultColour = -1;

// libvterm's state layer decodes each run of text it is handed into an
// array on the stack, four bytes per input byte, and copies a whole OSC
// string onto the stack too: a command that prints a few megabytes without
// a line end, read in one go, overflows the stack. Fed in pieces this size,
// neither array can pass a few pages; a sequence cut between two pieces is
// picked up where it stopped.
constexpr std::size_t kInputPiece = 4096;
// libvterm repeats the last character for REP (CSI n b) until the cursor
// has moved n columns, and nothing printed yet, or a character of no width,
// never moves it: "ESC [ b" alone loops for ever. So every CSI sequence
// that ends in b is cut off with CAN before libvterm sees its final byte
// (no DOS program prints REP). The scan errs towards "inside a sequence":
// a cut letter is harmless, a REP let through is not.
class RepeatFilter {
 public:
  void pass(char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = step(bytes[i]);
  }

 private:
  static constexpr char kEscape = 0x1b, kCancel = 0x18, kSubstitute = 0x1a;

  char step(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    if (byte == kEscape) {
      state_ = State::escape;
    } else if (state_ == State::escape) {
      state_ = byte == '[' ? State::csi : State::ground;
    } else if (state_ == State::csi) {
      if (byte == kCancel || byte == kSubstitute) state_ = State::ground;
      if (code >= 0x40 && code <= 0x7e) {
        state_ = State::ground;
        if (byte == 'b') return kCancel;
      }
    }
    return byte;
  }

  enum class State { ground, escape, csi } state_ = State::ground;
};

std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 1;
}

// How much of `bytes` ends on a character boundary: a UTF-8 sequence cut
// at the end waits for the rest, since libvterm decodes a combining mark
// that comes in two writes as two stand-ins.
std::size_t complete_utf8(const char* bytes, std::size_t size) {
  for (std::size_t back = 1; back <= std::min<std::size_t>(size, 3); ++back) {
    const auto code = static_cast<unsigned char>(bytes[size - back]);
    if ((code & 0xC0) == 0x80) continue;  // a continuation byte
    return sequence_length(code) > back ? size - back : size;
  }
  return size;
}

// Answers to queries that the command has not had yet: one that asks and
// never reads gets no more than this.
constexpr std::size_t kReplyLimit = 4096;

struct Rgb {
  int red, green, blue;
};

// The sixteen PC text colours, for matching 256-colour and RGB requests.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

int nearest_pc_colour(Rgb c) {
  int best = 0;
  long best_distance = LONG_MAX;
  for (std::size_t i = 0; i < 16; ++i) {
    long dr = c.red - kPcPalette[i].red, dg = c.green - kPcPalette[i].green,
         db = c.blue - kPcPalette[i].blue;
    long distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// The xterm 256-colour table beyond the first sixteen.
Rgb rgb_of_index(int index) {
  if (index >= 232) {
    int level = 8 + (index - 232) * 10;
    return {level, level, level};
  }
  int cube = index - 16;
  auto level = [](int v) { return v == 0 ? 0 : 55 + v * 40; };
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

int pc_colour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour)
                 : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return kDefaultColour;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) {
    int index = colour.indexed.idx;
    if (index < 16) return pc_colour_of_ansi(index);
    return nearest_pc_colour(rgb_of_index(index));
  }
  return nearest_pc_colour({colour.rgb.red, colour.rgb.green, colour.rgb.blue});
}

struct Pen {
  int foreground = kDefaultColour;
  int background = kDefaultColour;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
};

}  // namespace

struct DisplayTerminal::Emulation {
  Emulation(DisplayMemory& target, std::uint8_t attribute)
      : display(target),
        base_attribute(attribute),
        vt(vterm_new(DisplayMemory::kRows, display.width())),
        state(vterm_obtain_state(vt)) {}
  ~Emulation() { vterm_free(vt); }

  std::uint8_t attribute() const {
    int foreground = pen.foreground == kDefaultColour ? (base_attribute & 0x0F)
                                                      : pen.foreground;
    int background = pen.background == kDefaultColour
                         ? (base_attribute >> 4) & 0x07
                         : pen.background;
    if (pen.bold && foreground < 8) foreground += 8;
    if (pen.reverse) std::swap(foreground, background);
    bool blink = pen.blink || (base_attribute & 0x80) != 0;
    return static_cast<std::uint8_t>((foreground & 0x0F) |
                                     ((background & 0x07) << 4) |
                                     (blink ? 0x80 : 0));
  }

  bool inside(int row, int col) const {
    return row >= 0 && row < display.rows() && col >= 0 &&
           col < display.width();
  }

  Cell& cell(int row, int col) { return display.at(row + 1, col + 1); }

  static Emulation& of(void* user) { return *static_cast<Emulation*>(user); }

  static int put_glyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Emulation& e = of(user);
    if (!e.inside(pos.row, pos.col)) return 1;
    std::uint8_t code =
        info->chars[0] == 0
            ? ' '
            : cp437_from_unicode(info->chars[0]).value_or('?');
    std::uint8_t attribute = e.attribute();
    e.cell(pos.row, pos.col) = Cell{code, attribute};
    // A double-width character has no code page 437 form; its second
    // column is blanked so nothing stale shows beside the stand-in.
    for (int extra = 1; extra < info->width; ++extra) {
      if (e.inside(pos.row, pos.col + extra)) {
        e.cell(pos.row, pos.col + extra) = Cell{' ', attribute};
      }
    }
    return 1;
  }

  // The part of a rectangle that lies on the display, or false when none.
  bool clip(VTermRect& rect) const {
    rect.start_row = std::max(rect.start_row, 0);
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_row = std::min(rect.end_row, display.rows());
    rect.end_col = std::min(rect.end_col, display.width());
    return rect.start_row < rect.end_row && rect.start_col < rect.end_col;
  }

  static int move_rect(VTermRect dest, VTermRect src, void* user) {
    Emulation& e = of(user);
    const int rows = src.end_row - src.start_row, cols = src.end_col - src.start_col;
    const bool whole = e.inside(src.start_row, src.start_col) &&
                       e.inside(src.end_row - 1, src.end_col - 1) &&
                       e.inside(dest.start_row, dest.start_col) &&
                       e.inside(dest.start_row + rows - 1, dest.start_col + cols - 1);
    if (whole) {
      // A scroll of every line a command prints: whole rows at a time.
      e.display.move_block({src.start_row + 1, src.start_col + 1},
                           {dest.start_row + 1, dest.start_col + 1}, rows, cols);
      return 1;
    }
    // Copied out first, so overlapping moves in either direction are right.
    std::vector<Cell> cells;
    for (int row = src.start_row; row < src.end_row; ++row) {
      for (int col = src.start_col; col < src.end_col; ++col) {
        cells.push_back(e.inside(row, col) ? e.cell(row, col) : Cell{});
      }
    }
    std::size_t i = 0;
    for (int row = dest.start_row; row < dest.end_row; ++row) {
      for (int col = dest.start_col; col < dest.end_col; ++col, ++i) {
        if (e.inside(row, col)) e.cell(row, col) = cells[i];
      }
    }
    return 1;
  }

  static int erase(VTermRect rect, int /*selective*/, void* user) {
    Emulation& e = of(user);
    if (!e.clip(rect)) return 1;
    const Cell blank{' ', e.attribute()};
    for (int row = rect.start_row; row < rect.end_row; ++row) {
      e.display.fill_cells(row + 1, rect.start_col + 1, rect.end_col - rect.start_col, blank);
    }
    return 1;
  }

  static int init_pen(void* user) {
    of(user).pen = Pen{};
    return 1;
  }

  static int set_pen_attr(VTermAttr attr, VTermValue* value, void* user) {
    Pen& pen = of(user).pen;
    switch (attr) {
      case VTERM_ATTR_BOLD: pen.bold = value->boolean; break;
      case VTERM_ATTR_BLINK: pen.blink = value->boolean; break;
      case VTERM_ATTR_REVERSE: pen.reverse = value->boolean; break;
      case VTERM_ATTR_FOREGROUND:
        pen.foreground = pc_colour(value->color, true);
        break;
      case VTERM_ATTR_BACKGROUND:
        pen.background = pc_colour(value->color, false);
        break;
      default: break;  // underline, italic and the like have no PC form
    }
    return 1;
  }

  static void reply(const char* bytes, std::size_t length, void* user) {
    std::string& replies = of(user).replies;
    if (replies.size() + length <= kReplyLimit) replies.append(bytes, length);
  }

  // Scrolls are left to libvterm, which turns them into moves and erases.
  static const VTermStateCallbacks& callbacks() {
    static const VTermStateCallbacks table = {
        .putglyph = &put_glyph,
        .movecursor = nullptr,
        .scrollrect = nullptr,
        .moverect = &move_rect,
        .erase = &erase,
        .initpen = &init_pen,
        .setpenattr = &set_pen_attr,
        .settermprop = nullptr,
        .bell = nullptr,
        .resize = nullptr,
        .setlineinfo = nullptr,
    };
    return table;
  }

  DisplayMemory& display;
  std::uint8_t base_attribute;
  VTerm* vt;
  VTermState* state;
  Pen pen;
  std::string replies;
  RepeatFilter repeat_filter;
  // The next piece for libvterm; its first `held` bytes are a character
  // whose last bytes have not come yet.
  std::array<char, kInputPiece> piece;
  std::size_t held = 0;
};

DisplayTerminal::DisplayTerminal(DisplayMemory& display, Position start,
                                 std::uint8_t attribute)
    : emulation_(std::make_unique<Emulation>(display, attribute)) {
  Emulation& e = *emulation_;
  vterm_set_utf8(e.vt, 1);
  vterm_output_set_callback(e.vt, &Emulation::reply, &e);
  // Reset before the callbacks are set: a hard reset erases the screen,
  // and the display memory must keep what it shows.
  vterm_state_reset(e.state, 1);
  vterm_state_set_callbacks(e.state, &Emulation::callbacks(), &e);
  char move[32];
  int n = std::snprintf(move, sizeof move, "\x1b[%d;%dH", start.row,
                        start.column);
  vterm_input_write(e.vt, move, static_cast<std::size_t>(n));
}

DisplayTerminal::~DisplayTerminal() = default;

void DisplayTerminal::write(std::string_view output) {
  Emulation& e = *emulation_;
  while (!output.empty()) {
    const std::size_t filled =
        e.held + output.copy(e.piece.data() + e.held, kInputPiece - e.held);
    output.remove_prefix(filled - e.held);
    const std::size_t whole = complete_utf8(e.piece.data(), filled);
    e.repeat_filter.pass(e.piece.data(), whole);
    vterm_input_write(e.vt, e.piece.data(), whole);
    e.held = filled - whole;
    std::copy(e.piece.begin() + whole, e.piece.begin() + filled, e.piece.begin());
  }
}

Position DisplayTerminal::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(emulation_->state, &pos);
  int width = emulation_->display.width();
  return Position{pos.row + 1, pos.col < width ? pos.col + 1 : width};
}

std::string DisplayTerminal::take_replies() {
  return std::exchange(emulation_->replies, std::string());
}

}  // namespace cuedeck
