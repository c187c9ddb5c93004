// The run frame on a real terminal: the probe program runs in a
// pseudo-terminal whose screen libvterm keeps; the report must stand where
// the console put it, and the exit status must tell how the run ended.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

#include "lifecycle/exit_status.h"

namespace cuedeck {
namespace {

constexpr int kRows = 25;
constexpr int kColumns = 80;

// One probe run in a pseudo-terminal of 25 x 80 with a libvterm screen.
class ProbeTerminal {
 public:
  explicit ProbeTerminal(const char* mode) {
    vterm_ = vterm_new(kRows, kColumns);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    vterm_screen_reset(screen_, 1);
    // The terminal's answers (the cursor position report) go back to the probe.
    vterm_output_set_callback(vterm_, &ProbeTerminal::answer, this);

    winsize size{};
    size.ws_row = kRows;
    size.ws_col = kColumns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm", 1);
      execl(RUN_FRAME_PROBE, RUN_FRAME_PROBE, mode, static_cast<char*>(nullptr));
      _exit(127);
    }
  }

  ~ProbeTerminal() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vterm_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Feeds the probe's output to the screen until `done` holds or the probe
  // has closed the terminal; false when neither came within the limit.
  bool pump_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      pollfd readable{master_, POLLIN, 0};
      if (poll(&readable, 1, 100) <= 0) continue;
      char bytes[4096];
      const ssize_t count = read(master_, bytes, sizeof bytes);
      if (count <= 0) return true;  // the probe has gone: EIO on the master
      vterm_input_write(vterm_, bytes, static_cast<size_t>(count));
    }
    return true;
  }

  int wait_for_exit() {
    pump_until([] { return false; });
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return status_;
  }

  // Row 1-25 as text, trailing blanks cut.
  std::string row(int row) const {
    std::string text;
    for (int column = 0; column < kColumns; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{row - 1, column}, &cell);
      const uint32_t code = cell.chars[0];
      text += code == 0 ? ' ' : (code < 128 ? static_cast<char>(code) : '?');
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  VTermColor foreground(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell.fg;
  }

  // 1-based like the console's positions.
  std::pair<int, int> cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return {position.row + 1, position.col + 1};
  }

 private:
  static void answer(const char* bytes, size_t length, void* self) {
    [[maybe_unused]] const ssize_t written =
        write(static_cast<ProbeTerminal*>(self)->master_, bytes, length);
  }

  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
};

TEST(RunFramePty, ErrorReportStandsOnTheTerminal) {
  ProbeTerminal terminal("error");
  ASSERT_TRUE(terminal.started());
  const int status = terminal.wait_for_exit();
  EXPECT_EQ(status, 5);
  EXPECT_EQ(terminal.row(1), "probe running");
  EXPECT_EQ(terminal.row(2), "in yellow");
  EXPECT_EQ(terminal.row(3), "Error 5 at pgm-ctr: 4242");
  // The report is in colour 7, as the first line, not in the yellow before it.
  VTermColor report = terminal.foreground(3, 1);
  VTermColor first_line = terminal.foreground(1, 1);
  VTermColor yellow = terminal.foreground(2, 1);
  EXPECT_TRUE(vterm_color_is_equal(&report, &first_line));
  EXPECT_FALSE(vterm_color_is_equal(&report, &yellow));
  // No line end: the terminal is left with its cursor after the last digit.
  EXPECT_EQ(terminal.cursor(), std::make_pair(3, 25));
}

TEST(RunFramePty, EndOperationExitsZero) {
  ProbeTerminal terminal("end");
  ASSERT_TRUE(terminal.started());
  EXPECT_EQ(terminal.wait_for_exit(), kExitOrderly);
  EXPECT_EQ(terminal.row(1), "probe ended");
  EXPECT_EQ(terminal.cursor(), std::make_pair(1, 12));
}

TEST(RunFramePty, StopSignalEndsTheWaitWithoutAReport) {
  ProbeTerminal terminal("wait");
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.pump_until([&] { return terminal.row(1) == "waiting for a stop"; }));
  kill(terminal.pid(), SIGTERM);
  EXPECT_EQ(terminal.wait_for_exit(), exit_status_after_stop(SIGTERM));
  EXPECT_EQ(terminal.row(1), "waiting for a stop");
  for (int row = 2; row <= kRows; ++row) EXPECT_EQ(terminal.row(row), "") << row;
}

#if defined(__SANITIZE_ADDRESS__)
#define CUEDECK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CUEDECK_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef CUEDECK_ADDRESS_SANITIZER
// The address space in use now, from /proc/self/statm (in pages).
rlim_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}
#endif

TEST(RunFramePty, ProgramTooBigOnStandardOutput) {
#ifdef CUEDECK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory cannot start under an address space limit";
#else
  // As much address space as this test process uses, which is more than
  // the probe needs to load and less than it needs for its working memory.
  const rlim_t limit = address_space_in_use() + (rlim_t{2} << 20);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    const rlimit address_space{limit, limit};
    setrlimit(RLIMIT_AS, &address_space);
    execl(RUN_FRAME_PROBE, RUN_FRAME_PROBE, "end", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string standard_output;
  char bytes[256];
  for (ssize_t count; (count = read(output[0], bytes, sizeof bytes)) > 0;) {
    standard_output.append(bytes, static_cast<size_t>(count));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitProgramTooBig);
  // The message, then (standard error being a pipe here) the operator's line.
  EXPECT_EQ(standard_output.substr(0, 15), "Program too big");
  EXPECT_EQ(standard_output.substr(15, 26), "cuedeck: Program too big: ");
#endif
}

}  // namespace
}  // namespace cuedeck
