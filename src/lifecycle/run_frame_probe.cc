// A small program on the run frame and the real console devices, for the
// end-to-end checks in a pseudo-terminal. Its one argument picks the
// controller: "error" fails an operation at code position 4242, "end"
// ends through the end operation, "wait" waits for a stop from outside.
#include <poll.h>
#include <unistd.h>

#include <string_view>

#include "base/stop_signals.h"
#include "console/console.h"
#include "console/console_devices.h"
#include "lifecycle/run_frame.h"

extern char** environ;

namespace cuedeck {
namespace {

constexpr int kProbePosition = 4242;
constexpr int kWaitLimitMs = 20000;

void failing_controller(Console& console) {
  console.print_text("probe running");
  console.end_line();
  console.set_colour(14);
  console.print_text("in yellow");
  try {
    console.set_colour(99);  // out of range: run-time error 5
  } catch (RunTimeError& error) {
    error.set_code_position(kProbePosition);
    throw;
  }
}

void waiting_controller(Console& console, ScreenOutput& screen) {
  console.print_text("waiting for a stop");
  screen.show(console.display(), CursorState{console.print_position(), false});
  pollfd wake{stop_signals::wake_fd(), POLLIN, 0};
  poll(&wake, 1, kWaitLimitMs);
  stop_signals::throw_if_requested();
  console.print_text(" - no stop came");
}

int probe_main(std::string_view mode) {
  ConsoleDevices devices;  // declared first: the terminal is given back last
  DisplayMemory display;
  Console console(display);
  return run_frame(
      {environ, {}, {}, {}},
      {[&](const StartSettings&) {
         devices = open_console_devices();
         return RunConsole{console, *devices.screen, devices.start_position};
       },
       [&] {
         if (mode == "error") failing_controller(console);
         if (mode == "wait") waiting_controller(console, *devices.screen);
         console.print_text("probe ended");
         throw RunEnd{};
       },
       {},
       [&] { devices.give_back(); }});
}

}  // namespace
}  // namespace cuedeck

int main(int argc, char** argv) {
  return cuedeck::probe_main(argc > 1 ? argv[1] : "");
}
