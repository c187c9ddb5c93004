// cuedeck: the jukebox service. Wires the real console, drive, command
// runner, line files and clock under the run frame, and runs the controller.
#include <memory>
#include <optional>

#include "app/drive_file_work.h"
#include "console/console.h"
#include "console/console_devices.h"
#include "controller/jukebox.h"
#include "controller/operations.h"
#include "dos/drive.h"
#include "host/clock.h"
#include "host/drive_line_files.h"
#include "host/interpreter_runner.h"
#include "lifecycle/run_frame.h"

extern char** environ;

int main() {
  using namespace cuedeck;

  const dos::Drive drive = dos::Drive::from_environment();
  DisplayMemory display(80);
  Console console(display);
  ConsoleDevices devices;
  DriveLineFiles files(drive);
  WallClock clock;
  DriveFileWork direct(drive);

  RunEnvironment environment;
  environment.environment = environ;

  RunParts parts;
  parts.open_console = [&](const StartSettings&) {
    devices = open_console_devices();
    return RunConsole{console, *devices.screen, devices.start_position};
  };
  parts.controller = [&] {
    // Owned here so that any command still running is ended while the
    // run unwinds, before the terminal is given back.
    InterpreterRunner runner(console, *devices.screen, *devices.keyboard,
                             InterpreterRunner::process_environment());
    Operations ops(OperationsWiring{console, *devices.screen, runner, files,
                                    clock, *devices.keyboard, direct});
    Jukebox(ops).run();
  };
  parts.close_all_files = [&] { files.close_all_files(); };
  return run_frame(environment, parts);
}
