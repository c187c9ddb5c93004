// Choosing between the terminal and headless devices at run start.

#include "console/console_devices.h"

#include <unistd.h>

#include "base/stop_signals.h"
#include "console/cursor_report.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_screen.h"

namespace cuedeck {

namespace {

using namespace std::chrono_literals;

// Long enough for a terminal over a slow link; a terminal that does not
// answer at all costs the run start no more than this.
constexpr auto kCursorQueryTimeout = 300ms;
constexpr int kWidth = 80;

}  // namespace

ConsoleDevices open_console_devices() {
  ConsoleDevices devices;
  if (!::isatty(STDOUT_FILENO)) {
    devices.screen = std::make_unique<NoScreen>();
    devices.keyboard = std::make_unique<HeadlessKeyboard>(&stop_signals::wake_fd);
    return devices;
  }
  devices.session = std::make_unique<TerminalSession>(STDIN_FILENO, STDOUT_FILENO);
  devices.screen =
      std::make_unique<TerminalScreen>(STDOUT_FILENO, devices.session.get());
  if (!devices.session->has_raw_input()) {
    devices.keyboard = std::make_unique<HeadlessKeyboard>(&stop_signals::wake_fd);
    return devices;
  }
  std::string typed;
  const auto cursor = query_cursor_position(STDIN_FILENO, STDOUT_FILENO,
                                            kCursorQueryTimeout, typed);
  devices.start_position = start_position_from(cursor, kWidth);
  devices.session->note_print_position(devices.start_position);
  devices.keyboard = std::make_unique<TerminalKeyboard>(
      STDIN_FILENO, &stop_signals::wake_fd, std::move(typed));
  return devices;
}

}  // namespace cuedeck
