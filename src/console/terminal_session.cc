// termios, window size and writing for the terminal session.

#include "console/terminal_session.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "base/write_all.h"
#include "console/cursor_report.h"

namespace cuedeck {

namespace {

// Input and line discipline only: output processing stays as it was, so
// anything else that writes to the terminal during the run still lines up.
termios raw_modes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP |
                                          INLCR | IGNCR | ICRNL | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  // Reads never wait: the key poll asks how much is there first anyway.
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

// Async-signal-safe decimal output.
char* put_number(char* out, int number) {
  char digits[12];
  int count = 0;
  if (number <= 0) number = 1;
  while (number > 0 && count < 11) {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  }
  while (count > 0) *out++ = digits[--count];
  return out;
}

}  // namespace

void restore_terminal(const SavedTerminal& saved, Position cursor) noexcept {
  if (saved.output_fd >= 0) {
    char out[64];
    char* end = out;
    for (const char* c = kResetAttributes; *c; ++c) *end++ = *c;
    *end++ = '\x1b';
    *end++ = '[';
    end = put_number(end, cursor.row);
    *end++ = ';';
    end = put_number(end, cursor.column);
    *end++ = 'H';
    for (const char* c = kShowCursor; *c; ++c) *end++ = *c;
    // A terminal that takes nothing for a while is not waited for: this
    // runs on the way out, from a signal handler too.
    write_all(saved.output_fd, std::string_view(out, static_cast<std::size_t>(end - out)),
              std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
  }
  if (saved.input_fd >= 0) {
    // TCSADRAIN: the bytes above reach the terminal first, and keys typed
    // but never read stay for the shell.
    while (::tcsetattr(saved.input_fd, TCSADRAIN, &saved.modes) < 0 &&
           errno == EINTR) {
    }
  }
}

TerminalSession::TerminalSession(int input_fd, int output_fd) {
  saved_.output_fd = output_fd;
  termios modes{};
  if (::isatty(input_fd) && ::tcgetattr(input_fd, &modes) == 0) {
    const termios raw = raw_modes(modes);
    if (::tcsetattr(input_fd, TCSANOW, &raw) == 0) {
      saved_.input_fd = input_fd;
      saved_.modes = modes;
    }
  }
  write_all(output_fd, kHideCursor);
}

TerminalSession::~TerminalSession() { restore_terminal(saved_, print_position_); }

TerminalSize terminal_size(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) < 0 || size.ws_row == 0 || size.ws_col == 0)
    return TerminalSize{};
  return TerminalSize{size.ws_row, size.ws_col};
}


std::optional<Position> query_cursor_position(int input_fd, int output_fd,
                                              std::chrono::milliseconds timeout,
                                              std::string& typed) {
  if (!write_all(output_fd, kCursorPositionQuery)) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::string input;
  while (true) {
    if (const auto report = find_cursor_report(input)) {
      typed += input.substr(0, report->begin);
      typed += input.substr(report->end);
      return report->position;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd ready{input_fd, POLLIN, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0 || !(ready.revents & POLLIN)) break;
    char buffer[256];
    const ssize_t got = ::read(input_fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    input.append(buffer, static_cast<std::size_t>(got));
  }
  typed += input;
  return std::nullopt;
}

}  // namespace cuedeck
