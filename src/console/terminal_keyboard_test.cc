// The terminal keyboard on a pseudo-terminal: keys in order, one per poll,
// a lone Escape, the bytes a command takes and gives back, and waits that
// a stop request ends.

#include "console/terminal_keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/pseudo_terminal.h"
#include "console/terminal_session.h"

namespace cuedeck {
namespace {

using testing::PseudoTerminal;

using namespace std::chrono_literals;

int no_stop_fd() { return -1; }

class TerminalKeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.ok()); }

  // The next key, waiting as the idle loop does; "" if none comes.
  std::string next_key() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      keyboard.wait_for_key(100ms);
      if (std::string key = keyboard.poll_key(); !key.empty()) return key;
    }
    return {};
  }

  PseudoTerminal pty;
  TerminalSession session{pty.terminal(), pty.terminal()};
  TerminalKeyboard keyboard{pty.terminal(), &no_stop_fd};
};

TEST_F(TerminalKeyboardTest, NoKeyGivesTheEmptyTextEveryTime) {
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(keyboard.poll_key(), "");
}

TEST_F(TerminalKeyboardTest, KeysComeOutOnePerPollInOrder) {
  pty.type("q\x03Q\x1bOP\x1b[A\x7f");
  const std::string expected[] = {"q", "\x03", "Q", std::string{'\0', 59},
                                  std::string{'\0', 72}, "\x08"};
  for (const std::string& key : expected) EXPECT_EQ(next_key(), key);
  EXPECT_EQ(keyboard.poll_key(), "");
}

// Polls that never wait still find a key: within a thousand of them, the
// idle loop's stretch between two looks at the terminal.
TEST_F(TerminalKeyboardTest, PollsAloneFindAKeyWithinAThousand) {
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(keyboard.poll_key(), "");
  pty.type("q");
  std::this_thread::sleep_for(50ms);  // the terminal has passed it on
  int polls = 0;
  std::string key;
  while (key.empty() && polls < 5000) {
    key = keyboard.poll_key();
    ++polls;
  }
  EXPECT_EQ(key, "q");
  EXPECT_LE(polls, 1000);
  EXPECT_EQ(keyboard.poll_key(), "");
}

TEST_F(TerminalKeyboardTest, LoneEscapeIsTheEscapeKey) {
  pty.type("\x1b");
  EXPECT_EQ(next_key(), "\x1b");
  pty.type("q");
  EXPECT_EQ(next_key(), "q");
}

TEST_F(TerminalKeyboardTest, BytesGivenBackComeBeforeLaterKeys) {
  pty.type("ab");
  EXPECT_EQ(keyboard.take_typed_bytes(), "ab");
  EXPECT_EQ(keyboard.take_typed_bytes(), "");
  keyboard.give_back("b");
  pty.type("c");
  EXPECT_EQ(next_key(), "b");
  EXPECT_EQ(next_key(), "c");
}

TEST_F(TerminalKeyboardTest, TypedDuringStartComeFirst) {
  TerminalKeyboard started(pty.terminal(), &no_stop_fd, "x");
  pty.type("y");
  started.wait_for_key(100ms);
  EXPECT_EQ(started.poll_key(), "x");
  started.wait_for_key(100ms);
  EXPECT_EQ(started.poll_key(), "y");
}

// A stop request must end the wait long before its timeout; if it did not,
// this test would sit out the whole hour.
int stop_pipe[2] = {-1, -1};
int stop_fd() { return stop_pipe[0]; }

TEST(KeyboardStopTest, StopRequestEndsTheWaitOfBothKeyboards) {
  ASSERT_EQ(::pipe(stop_pipe), 0);
  ASSERT_EQ(::write(stop_pipe[1], "s", 1), 1);
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalSession session(pty.terminal(), pty.terminal());
  TerminalKeyboard keyboard(pty.terminal(), &stop_fd);
  keyboard.wait_for_key(std::chrono::hours(1));
  HeadlessKeyboard headless(&stop_fd);
  headless.wait_for_key(std::chrono::hours(1));
  EXPECT_EQ(headless.poll_key(), "");
  ::close(stop_pipe[0]);
  ::close(stop_pipe[1]);
}

// The other descriptor ends the wait of both keyboards and says so; a key
// ends the terminal's wait too, but is no wake of the other.
TEST(KeyboardOtherFdTest, AReadableOtherDescriptorEndsTheWaitAndIsTold) {
  int other[2] = {-1, -1};
  ASSERT_EQ(::pipe(other), 0);
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  TerminalSession session(pty.terminal(), pty.terminal());
  TerminalKeyboard keyboard(pty.terminal(), &no_stop_fd);
  HeadlessKeyboard headless(&no_stop_fd);
  EXPECT_FALSE(keyboard.wait_for_key_or_readable(other[0], 1ms));
  EXPECT_FALSE(headless.wait_for_key_or_readable(other[0], 1ms));

  ASSERT_EQ(::write(other[1], "u", 1), 1);
  EXPECT_TRUE(keyboard.wait_for_key_or_readable(other[0], std::chrono::hours(1)));
  EXPECT_TRUE(headless.wait_for_key_or_readable(other[0], std::chrono::hours(1)));

  char taken;
  ASSERT_EQ(::read(other[0], &taken, 1), 1);
  pty.type("k");
  EXPECT_FALSE(keyboard.wait_for_key_or_readable(other[0], std::chrono::hours(1)));
  EXPECT_EQ(keyboard.poll_key(), "k");
  ::close(other[0]);
  ::close(other[1]);
}

TEST(HeadlessKeyboardTest, NoKeysNoTerminalAndNothingLost) {
  HeadlessKeyboard headless(&no_stop_fd);
  headless.wait_for_key(1ms);
  EXPECT_EQ(headless.poll_key(), "");
  EXPECT_EQ(headless.input_fd(), -1);
  headless.give_back("left");
  EXPECT_EQ(headless.take_typed_bytes(), "left");
  EXPECT_EQ(headless.take_typed_bytes(), "");
}

}  // namespace
}  // namespace cuedeck
