// cuedeck: the jukebox service. Wires the real console, drive, command
// runner, line files and clock under the run frame, and runs the controller.
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "host/drive_file_work.h"
#include "base/settings.h"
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

namespace {

// The environment the commands get: the service's own, with the drive in
// its absolute form, since every interpreter starts in a folder of the
// drive, where a relative setting would name another place.
std::vector<std::string> environment_for_commands(const cuedeck::Settings& settings) {
  std::vector<std::string> entries = cuedeck::InterpreterRunner::process_environment();
  std::erase_if(entries, [](const std::string& entry) { return entry.starts_with("CUEDECK_DRIVE_C="); });
  entries.push_back("CUEDECK_DRIVE_C=" + settings.drive_root.string());
  return entries;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cuedeck;
  // First of all: --help and --version must not touch the drive.
  if (const auto status = app::answer_command_line(argc, argv, std::cout, std::cerr)) return *status;

  const Settings settings = read_settings(environ);
  const dos::Drive drive(settings.drive_root, settings.settle_time);
  DisplayMemory display(80);
  Console console(display);
  ConsoleDevices devices;
  DriveLineFiles files(drive);
  WallClock clock;
  SteadyClock ticks;
  DriveFileWork direct(drive);
  JournalLog journal;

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
                             environment_for_commands(settings));
    Operations ops(OperationsWiring{console, *devices.screen, runner, files,
                                    clock, *devices.keyboard, direct, journal,
                                    ticks});
    Jukebox(ops).run();
  };
  parts.close_all_files = [&] { files.close_all_files(); };
  return run_frame(environment, parts);
}
