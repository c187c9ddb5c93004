// Linux pseudo-terminal for commands. A command's bytes travel through the
// kernel's terminal buffers with a delay, so "everything it wrote" and
// "every key still queued" are found by sending a marker behind them and
// reading up to it, not by reading until nothing is there.
#include "host/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/failure_map.h"
#include "base/run_time_error.h"
#include "base/write_all.h"

namespace cuedeck {
namespace {

using Clock = std::chrono::steady_clock;

// What one look at the terminal takes at most: about what the kernel holds
// for a pseudo-terminal, so a look usually takes everything there, yet a
// command that writes faster than the service reads cannot keep one look
// going, or its string growing, for as long as it writes.
constexpr std::size_t kReadLimit = 64 * 1024;

[[noreturn]] void raise_from_errno(const char* what) {
  raise_run_time_error(error_from_errno(errno), what);
}

// Keys reach the command as typed, one at a time and unechoed, as a DOS
// program reads its keyboard; Ctrl-C interrupts the command as on any
// terminal. Output keeps the line feed to CR LF step that Linux programs
// expect of a terminal.
termios command_modes_from(termios modes) {
  modes.c_iflag &= ~tcflag_t{IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                            ICRNL | IXON | IXOFF};
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_lflag &= ~tcflag_t{ICANON | ECHO | ECHOE | ECHOK | ECHONL | IEXTEN};
  modes.c_lflag |= ISIG;
  modes.c_cflag &= ~tcflag_t{CSIZE | PARENB};
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  return modes;
}

// Between commands nothing may change a byte or stop the output.
termios quiet_modes_from(termios modes) {
  cfmakeraw(&modes);
  modes.c_cc[VMIN] = 0;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool wait_readable(int fd, Clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - Clock::now());
    if (left.count() < 0) return false;
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

std::string read_available(int fd) {
  std::string bytes;
  char chunk[4096];
  while (bytes.size() < kReadLimit) {
    ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, kReadLimit - bytes.size()));
    if (n > 0) {
      bytes.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return bytes;
}

// Reads `fd` until `marker` has come; returns what came before it.
std::string read_up_to(int fd, const std::string& marker,
                       Clock::time_point deadline,
                       const std::function<void(std::string_view)>* output) {
  std::string held;  // bytes that may be the start of the marker
  std::string before;
  for (;;) {
    held += read_available(fd);
    std::size_t at = held.find(marker);
    std::size_t safe = at != std::string::npos
                           ? at
                           : held.size() - std::min(held.size(),
                                                    marker.size() - 1);
    if (output) {
      (*output)(std::string_view(held).substr(0, safe));
    } else {
      before.append(held, 0, safe);
    }
    held.erase(0, safe);
    if (at != std::string::npos) return before;
    if (!wait_readable(fd, deadline)) {
      // The marker never came (the terminal was stopped from outside):
      // hand over what did come rather than lose it.
      if (output) (*output)(held);
      return before + held;
    }
  }
}

}  // namespace

PseudoTerminal::PseudoTerminal(int rows, int columns)
    : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
  if (!master_.valid()) raise_from_errno("pseudo-terminal");
  char name[128];
  if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0 ||
      ::ptsname_r(master_.get(), name, sizeof name) != 0) {
    raise_from_errno("pseudo-terminal");
  }
  slave_path_ = name;
  // Kept open for the whole run, so the queue of typed keys outlives each
  // command and the master never sees the terminal hung up.
  slave_ = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  if (!slave_.valid()) raise_from_errno("pseudo-terminal");
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_.get(), TIOCSWINSZ, &size);
  termios initial{};
  ::tcgetattr(slave_.get(), &initial);
  command_modes_ = command_modes_from(initial);
  quiet_modes_ = quiet_modes_from(initial);
}

void PseudoTerminal::set_modes(const termios& modes) {
  ::tcsetattr(slave_.get(), TCSANOW, &modes);
  ::tcflow(slave_.get(), TCOON);
}

void PseudoTerminal::prepare_for_command() {
  set_modes(command_modes_);
  read_available(master_.get());
}

std::string PseudoTerminal::read_output() { return read_available(master_.get()); }

std::size_t PseudoTerminal::write_input(std::string_view keys) {
  for (;;) {
    ssize_t n = ::write(master_.get(), keys.data(), keys.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return 0;
  }
}

std::string PseudoTerminal::next_marker() {
  return "\x1b]5379;cuedeck-" + std::to_string(::getpid()) + "-" +
         std::to_string(++markers_) + "\x07";
}

void PseudoTerminal::drain_output(
    const std::function<void(std::string_view)>& output,
    std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  set_modes(quiet_modes_);
  const std::string marker = next_marker();
  write_all(slave_.get(), marker, deadline);
  read_up_to(master_.get(), marker, deadline, &output);
}

std::string PseudoTerminal::take_unread_input(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // Leaving line mode makes a half-typed line readable too.
  set_modes(quiet_modes_);
  const std::string marker = next_marker();
  write_all(master_.get(), marker, deadline);
  return read_up_to(slave_.get(), marker, deadline, nullptr);
}

}  // namespace cuedeck
