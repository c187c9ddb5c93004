// cuedeck: the jukebox service. Wires the real console, drive, command
// runner, line files and clock under the run frame, and runs the controller.
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_environment.h"
#include "app/run_lock_lines.h"
#include "app/service_arguments.h"
#include "app/upload_watch_options.h"
#include "base/journal.h"
#include "base/run_time_error.h"
#include "base/settings.h"
#include "base/stop_signals.h"
#include "console/console.h"
#include "console/console_devices.h"
#include "controller/jukebox.h"
#include "controller/operations.h"
#include "dos/drive.h"
#include "dos/service_control.h"
#include "host/clock.h"
#include "host/drive_file_work.h"
#include "host/drive_line_files.h"
#include "host/interpreter_runner.h"
#include "host/journal_log.h"
#include "host/song_in_play.h"
#include "host/upload_watch.h"
#include "lifecycle/exit_status.h"
#include "lifecycle/run_frame.h"
#include "words/service_paths.h"

extern char** environ;

namespace {

// The settings, or none when one is malformed, with the line that says so
// printed.
std::optional<cuedeck::Settings> start_settings() {
  std::string malformed;
  std::optional<cuedeck::Settings> read = cuedeck::read_settings(environ, &malformed);
  if (!read) cuedeck::write_journal_line(STDERR_FILENO, cuedeck::JournalPriority::error, "cuedeck: " + malformed);
  return read;
}

// The environment the service's commands run in, told in the start line.
std::vector<std::string> environment_for_the_commands(const cuedeck::Settings& settings) {
  using namespace cuedeck;
  std::error_code no_link;
  const std::filesystem::path service = std::filesystem::read_symlink("/proc/self/exe", no_link);
  const auto player_folder = app::installed_player_folder(service);
  std::vector<std::string> entries = InterpreterRunner::process_environment();
  const auto interpreter = app::interpreter_beside(service, player_folder, entries);
  if (interpreter) entries.push_back("COMSPEC=" + interpreter->string());
  std::vector<std::string> command_environment =
      app::environment_for_commands(std::move(entries), settings, player_folder, app::journal_for_commands());
  write_to_journal(JournalPriority::notice,
                   app::start_line(command_environment, settings, interpreter.has_value()));
  return command_environment;
}

// The service's run on its locked drive: the real console, drive, command
// runner, line files and clock under the run frame.
int serve(const cuedeck::Settings& settings) {
  using namespace cuedeck;
  const std::vector<std::string> command_environment = environment_for_the_commands(settings);
  const dos::Drive drive(settings.drive_root, settings.settle_time);
  DisplayMemory display(80);
  Console console(display);
  ConsoleDevices devices;
  DriveLineFiles files(drive);
  WallClock clock;
  SteadyClock ticks;
  DriveFileWork direct(drive);
  JournalLog journal(drive);
  SongInPlay song_in_play(drive, journal);

  RunEnvironment environment;
  environment.environment = environ;

  RunParts parts;
  parts.open_console = [&](const StartSettings& start_settings) {
    write_to_journal(JournalPriority::warning, ignored_start_settings_line(start_settings));
    devices = open_console_devices();
    return RunConsole{console, *devices.screen, devices.start_position};
  };
  const auto play = [&] {
    // Owned here so that any command still running is ended while the
    // run unwinds, before the terminal is given back.
    InterpreterRunner runner(console, *devices.screen, *devices.keyboard,
                             command_environment);
    runner.journal_failures_of(std::string(paths::kPlayer),
                               [&](const std::string& line) { journal.write_line(line); });
    PlayerReturns commands(runner, song_in_play);
    InotifyUploadWatch uploads(*devices.keyboard, app::upload_watch_options(environ, settings, drive));
    app::journal_if_unwatched(uploads);
    Operations ops(OperationsWiring{console, *devices.screen, commands, files,
                                    clock, *devices.keyboard, direct, song_in_play,
                                    ticks, uploads});
    Jukebox(ops).run();
  };
  parts.controller = [&] {
    try {
      play();
    } catch (const ExternalStop&) {
      // The player is gone by now: the song it was cut off in keeps its
      // place at the head of the queue.
      if (const auto line = song_in_play.put_back()) journal.write_line(*line);
      throw;
    }
  };
  parts.close_all_files = [&] { files.close_all_files(); };
  parts.give_terminal_back = [&] { devices.give_back(); };
  return run_frame(environment, parts);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cuedeck;
  // First of all: --help and --version must not touch the drive.
  if (const auto status = app::answer_command_line(argc, argv, std::cout, std::cerr)) return *status;

  // A journal that has gone away must not end the service before its run
  // frame is in place: its writes fail instead.
  stop_signals::ignore_broken_pipes();
  const std::optional<Settings> read = start_settings();
  if (!read) return 2;
  const Settings& settings = *read;
  // Held until main returns: a second service on this drive would play every
  // song twice and write every history line twice.
  const dos::RunLock run_lock = dos::RunLock::take(settings.drive_root);
  // Refused: an error; without a lock to take: a warning. On standard error
  // either way, for a run by hand too.
  if (const auto line = app::run_lock_line(run_lock)) {
    write_journal_line(STDERR_FILENO,
                       run_lock.outcome() == dos::RunLock::Outcome::held_elsewhere ? JournalPriority::error
                                                                                  : JournalPriority::warning,
                       *line);
  }
  if (run_lock.outcome() == dos::RunLock::Outcome::held_elsewhere) return kExitAnotherService;
  return serve(settings);
}
