// forkpty plus libvterm: the test's view of the service's terminal.
#include "service_terminal.h"

#include "base/cp437.h"
#include "base/pc_colours.h"
#include "base/utf8.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cstring>
#include <stdexcept>
#include <thread>

namespace cuedeck::testing {
namespace {

// Runs a program on a 25x80 pseudo-terminal and feeds its output to a libvterm screen, which the
// tests then read. The constructor forks the child and sets up the emulator; pump() is the one
// place that reads the master side, giving the same bytes to output_ and to the emulator. Row,
// colour and cursor therefore show the state as of the last pump, and the waiting methods pump
// between checks. status_ stays negative until wait_exit() has reaped the child, and the
// destructor relies on that.
constexpr int kRows = 25;
constexpr int kColumns = 80;

// user points at cursor_visible_, so the bool follows each show or hide the program sends; other
// properties are accepted and ignored.
int settle_property(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) {
    *static_cast<bool*>(user) = value->boolean != 0;
  }
  return 1;
}

const VTermScreenCallbacks kCallbacks = {
    .damage = nullptr, .moverect = nullptr, .movecursor = nullptr,
    .settermprop = settle_property, .bell = nullptr, .resize = nullptr,
    .sb_pushline = nullptr, .sb_popline = nullptr,
};

}  // namespace

ServiceTerminal::ServiceTerminal(const std::string& program,
                                 const std::vector<std::string>& environment,
                                 const std::string& working_directory, int stderr_fd) {
  winsize size{};
  size.ws_row = kRows;
  size.ws_col = kColumns;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves through _exit on failure, so the test process's exit handlers do not run in
    // it: 126 for the folder or standard error, 127 when execve returns.
    if (chdir(working_directory.c_str()) != 0) _exit(126);
    if (stderr_fd >= 0 && dup2(stderr_fd, STDERR_FILENO) < 0) _exit(126);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vterm_ = vterm_new(kRows, kColumns);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  vterm_screen_set_callbacks(screen_, &kCallbacks, &cursor_visible_);
  vterm_screen_reset(screen_, 1);
}

ServiceTerminal::~ServiceTerminal() {
  // Once a status is stored the child has been reaped and its pid may belong to another process,
  // so no signal is sent.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
  if (vterm_) vterm_free(vterm_);
}

void ServiceTerminal::pump(std::chrono::milliseconds for_at_most) {
  const auto end = std::chrono::steady_clock::now() + for_at_most;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return;
    const ssize_t n = read(master_, buffer, sizeof buffer);
    // After a hang-up poll returns at once, so the short sleep keeps the loop from spinning until
    // the time is up.
    if (n <= 0) {
      // The program has gone; nothing more will come.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (std::chrono::steady_clock::now() >= end) return;
      continue;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
    if (std::chrono::steady_clock::now() >= end) return;
  }
}

bool ServiceTerminal::wait_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The predicate is checked before the clock, so output from the last pump still counts and a
  // zero timeout gets one check.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool ServiceTerminal::wait_for_text(int row_number, const std::string& text,
                                    std::chrono::milliseconds timeout) {
  return wait_until([&] { return row(row_number).find(text) != std::string::npos; },
                    timeout);
}

void ServiceTerminal::type(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) < 0) {
    throw std::runtime_error("typing into the terminal failed");
  }
}

std::string ServiceTerminal::row(int row_number) const {
  std::string text;
  for (int c = 0; c < kColumns; ++c) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row_number - 1, c}, &cell);
    // A cell with no character holds 0; it counts as a blank, which keeps later text in its
    // column.
    if (cell.chars[0] == 0) {
      text += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i) {
      append_utf8(text, cell.chars[i]);
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int ServiceTerminal::colour(int row_number, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row_number - 1, column - 1}, &cell);
  VTermColor fg = cell.fg;
  if (VTERM_COLOR_IS_DEFAULT_FG(&fg)) return 7;
  if (!VTERM_COLOR_IS_INDEXED(&fg)) return -1;
  int ansi = fg.indexed.idx;
  // Bold stands for the bright half: bold index 3 becomes 11, while plain 3 stays 3.
  if (cell.attrs.bold && ansi < 8) ansi += 8;
  if (ansi >= 16) return -1;
  return pc_colour_of_ansi(ansi);
}

std::pair<int, int> ServiceTerminal::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1};
}

int ServiceTerminal::wait_exit(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump(std::chrono::milliseconds(10));
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Output written just before the end may still be in the terminal, so one more pump collects
      // it for row() and output().
      pump(std::chrono::milliseconds(50));
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // The call that times out returns -1, but later calls get 255, and the destructor sees the
      // child as reaped.
      status_ = 255;
      return -1;
    }
  }
}

}  // namespace cuedeck::testing
