// cuedeck-cmd: the command interpreter, started as `cuedeck-cmd /C text`.
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "base/settings.h"
#include "base/version.h"
#include "shell/interpreter.h"
#include "shell/interpreter_arguments.h"

extern char** environ;

int main(int argc, char** argv) {
  using namespace cuedeck;
  shell::Output out(STDOUT_FILENO);
  shell::Output err(STDERR_FILENO);
  if (shell::asks_for_help(argc, argv)) {
    out.text(shell::kHelpText);
    return 0;
  }
  if (shell::asks_for_version(argc, argv)) {
    // A host user's question, not a DOS line: LF, as cuedeck and mp3 end it.
    out.text(kVersionText);
    out.text("\n");
    return 0;
  }
  const auto line = shell::line_from_arguments(argc, argv);
  if (!line) {
    // Started without a command, as for an empty command text: the banner.
    out.line("Cuedeck command interpreter. Run a command with: cuedeck-cmd /C text");
    return 0;
  }
  std::string malformed;
  const std::optional<Settings> read = read_settings(environ, &malformed);
  if (!read) {
    err.line("cuedeck-cmd: " + malformed);
    return 2;
  }
  const Settings& settings = *read;
  const dos::Drive drive(settings.drive_root, settings.settle_time);
  std::error_code error;
  if (!std::filesystem::is_directory(drive.root(), error)) {
    err.line("Drive C: is not ready: " + drive.root().string() + " is not a folder");
    return 1;
  }
  if (drive.current_directory().outside_drive) {
    err.line("The current directory is outside drive C:; using C:\\");
  }
  shell::Session session{drive, out, err, true, settings.journal_fd, settings.search_path};
  const int status = shell::run_line(session, *line);
  out.flush();
  err.flush();
  return status;
}
