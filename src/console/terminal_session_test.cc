// The terminal session on a pseudo-terminal: raw mode in, saved modes and
// a visible cursor at the print position out; the cursor query; flushes
// that send nothing when nothing changed and everything after a resize.

#include "console/terminal_session.h"

#include <gtest/gtest.h>

#include "support/pseudo_terminal.h"
#include "console/terminal_screen.h"

namespace cuedeck {
namespace {

using testing::PseudoTerminal;

using namespace std::chrono_literals;

TEST(TerminalSessionTest, RawWhileOpenAndRestoredAfter) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.terminal(), &before), 0);
  {
    // The inner scope matters: its closing brace runs the destructor, so what follows sees the
    // terminal after the restore.
    TerminalSession session(pty.terminal(), pty.terminal());
    ASSERT_TRUE(session.has_raw_input());
    termios during{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &during), 0);
    EXPECT_FALSE(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(during.c_iflag & (ICRNL | IXON));
    EXPECT_EQ(during.c_oflag, before.c_oflag);  // output untouched
    // Each call to shown() gives only the bytes sent since the call before, so taking the hide
    // sequence here keeps it out of the comparison after the restore.
    EXPECT_EQ(pty.shown(), "\x1b[?25l");
    session.note_print_position(Position{12, 7});
  }
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_cc[VMIN], before.c_cc[VMIN]);
  EXPECT_EQ(pty.shown(), "\x1b[0m\x1b[12;7H\x1b[?25h");
}

TEST(TerminalSessionTest, CursorQueryKeepsWhatWasTypedAroundTheAnswer) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalSession session(pty.terminal(), pty.terminal());
  // Typed before the query goes out, so one read can bring keys and answer together. The answer is
  // cut out of the middle, and the "q" before it and the "w" after it are joined in order.
  pty.type("q\x1b[17;42Rw");
  std::string typed;
  const auto cursor =
      query_cursor_position(pty.terminal(), pty.terminal(), 2000ms, typed);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(*cursor, (Position{17, 42}));
  EXPECT_EQ(typed, "qw");
  EXPECT_NE(pty.shown().find("\x1b[6n"), std::string::npos);
}

TEST(TerminalSessionTest, CursorQueryWithoutAnswerKeepsTheTypedBytes) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalSession session(pty.terminal(), pty.terminal());
  pty.type("ab");
  std::string typed;
  // With no report in the input, the query keeps polling until the 30 ms are over, then hands back
  // all it read.
  EXPECT_FALSE(query_cursor_position(pty.terminal(), pty.terminal(), 30ms, typed));
  EXPECT_EQ(typed, "ab");
}

TEST(TerminalSessionTest, RestoreTerminalAloneGivesTheModesBack) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(::tcgetattr(pty.terminal(), &before), 0);
  auto session = std::make_unique<TerminalSession>(pty.terminal(), pty.terminal());
  // A copy, taken while the session is still open, so the restore below needs nothing from the
  // session object.
  const SavedTerminal saved = session->saved();
  restore_terminal(saved, Position{3, 4});  // as a last-ditch path would
  termios after{};
  ASSERT_EQ(::tcgetattr(pty.terminal(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  // The destructor restores a second time from the same saved modes, so restoring twice has to
  // work.
  session.reset();
}

TEST(TerminalScreenTest, SendsNothingForAnUnchangedFlushAndAllAfterAResize) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalSession session(pty.terminal(), pty.terminal());
  // Discards the hide-cursor sequence the session sent, so the sizes below count flushes alone.
  pty.shown();
  TerminalScreen screen(pty.terminal(), &session);
  DisplayMemory display;
  display.at(1, 1).code = 'a';
  const CursorState cursor{{5, 6}, false};
  screen.show(display, cursor);
  EXPECT_GT(pty.shown().size(), 2000u);  // first flush: every cell
  screen.show(display, cursor);
  EXPECT_EQ(pty.shown(), "");
  display.at(2, 2).code = 'b';
  screen.show(display, cursor);
  // One changed cell costs one move, its colours and its character. No move to 5;6 follows; that
  // position is only noted in the session.
  EXPECT_EQ(pty.shown(), "\x1b[2;2H\x1b[0;37;40mb");
  // The display is left as it was, so only the new size can cause the full redraw.
  pty.resize(30, 100);
  screen.show(display, cursor);
  EXPECT_GT(pty.shown().size(), 2000u);
  EXPECT_EQ(session.print_position(), (Position{5, 6}));
}

}  // namespace
}  // namespace cuedeck
