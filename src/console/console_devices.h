// The console's devices for this process: the user's terminal when standard
// output is one, else the headless set (display in memory only, no keys).
#pragma once

#include <memory>

#include "console/display_memory.h"
#include "console/keyboard.h"
#include "console/screen_output.h"
#include "console/terminal_session.h"

namespace cuedeck {

struct ConsoleDevices {
  // Declared first so it is destroyed last: the screen and the keyboard
  // are gone by the time the terminal is given back.
  std::unique_ptr<TerminalSession> session;  // null when headless
  std::unique_ptr<ScreenOutput> screen;
  std::unique_ptr<Keyboard> keyboard;
  // The console's first print position, for Console::take_over.
  Position start_position{DisplayMemory::kRows, 1};

  bool headless() const { return session == nullptr; }
  // The keyboard and the screen go, then the terminal is given back.
  void give_back() {
    keyboard.reset();
    screen.reset();
    session.reset();
  }
};

// Terminal mode when standard output is a terminal: raw input on standard
// input when that is a terminal too (else no keys), the cursor hidden, and
// the start position asked of the terminal. Headless otherwise.
ConsoleDevices open_console_devices();

}  // namespace cuedeck
