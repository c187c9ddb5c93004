// The help text and the answers to cuedeck's arguments.
#include "app/service_arguments.h"

#include "base/version.h"

namespace cuedeck::app {
namespace {

// As for any program's usage error; a start check's "Program too big" ends
// with 2 as well, but says so on standard output.
constexpr int kUsageError = 2;

// Has no line end of its own; answer_command_line adds it. The help text repeats this line as its
// first.
constexpr std::string_view kUsage = "Usage: cuedeck [--help | --version]";

// Each line stays under 80 characters, and each variable starts its line after two spaces with a
// space behind it; the tests look for both. Defaults and limits, such as -16 and -30 to -8, are
// written out as plain text, so a change to the settings has to be made here as well.
constexpr std::string_view kHelp =
    "Usage: cuedeck [--help | --version]\n"
    "Cuedeck, an unattended jukebox for a text console: plays the MP3 files\n"
    "dropped into mp3serv\\upload on drive C: one at a time, deletes each once it\n"
    "has played, and logs every event in mp3serv\\history.txt. Q on the idle\n"
    "screen ends it. It takes no other arguments and reads no configuration file.\n"
    "\n"
    "Environment:\n"
    "  CUEDECK_DRIVE_C         the host folder that is drive C:, which holds\n"
    "                          mp3serv\\upload, mp3serv\\playing and mp3serv\\intro.dat\n"
    "                          (default: $XDG_DATA_HOME/cuedeck/drive_c, where\n"
    "                          XDG_DATA_HOME defaults to ~/.local/share)\n"
    "  COMSPEC                 the full path of cuedeck-cmd, the command\n"
    "                          interpreter; unset, an installed cuedeck uses the\n"
    "                          one beside it\n"
    "  PATH                    where the interpreter finds programs; an installed\n"
    "                          cuedeck puts its own player folder (libexec/cuedeck)\n"
    "                          first, else PATH must hold the folder of mp3\n"
    "  CUEDECK_AUDIO           the player's output (mp3 --help lists the forms)\n"
    "  CUEDECK_SETTLE_SECONDS  a song changed within this many seconds is still\n"
    "                          being written (default 2)\n"
    "  CUEDECK_LOUDNESS        the loudness every song is played at, in LUFS, from\n"
    "                          -30 to -8, or off (default -16)\n"
    "\n"
    "Exit status:\n"
    "  0        ended by Q, or no intro.dat to play\n"
    "  N        run-time error N (\"Error N at pgm-ctr: P\"), such as 76 for a\n"
    "           missing folder, 53 when COMSPEC names no file, 5 when it is unset\n"
    "  1, 2     a start check failed (\"Requires DOS 2/3.XX\", \"Program too big\")\n"
    "  2        also a usage error\n"
    "  128+S    ended by signal S (SIGTERM, SIGINT, SIGHUP)\n"
    "\n"
    "When standard error is not a terminal, it gets a line for the start and for\n"
    "every history line, in UTF-8 with host paths. Either way, an error is\n"
    "explained there in one line once the terminal is given back.\n"
    "See cuedeck(1).\n";

}  // namespace

// Only the number of arguments and an exact match count. "--version --help" gives argc 3 and is
// refused before either word is read; "--HELP" and an empty argument match nothing and fall
// through to the usage error.
CommandLineRequest parse_command_line(int argc, const char* const* argv) {
  // Also covers an argc of 0, where not even the program's name is given. After these two checks
  // argc is 2, so argv[1] is there to read.
  if (argc <= 1) return CommandLineRequest::run_service;
  if (argc > 2) return CommandLineRequest::usage_error;
  // As a string_view, == compares the characters; on the bare pointers it would compare addresses.
  const std::string_view argument = argv[1];
  if (argument == "--help") return CommandLineRequest::help;
  if (argument == "--version") return CommandLineRequest::version;
  return CommandLineRequest::usage_error;
}

// The caller must test whether there is a status, not its value: help gives 0, which ends the run,
// while nullopt lets the service start.
std::optional<int> answer_command_line(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  switch (parse_command_line(argc, argv)) {
    case CommandLineRequest::run_service:
      return std::nullopt;
    case CommandLineRequest::help:
      // The help text brings its own last line end, the version text does not. Both are flushed
      // here, so the answer is out before the caller ends the run.
      out << kHelp << std::flush;
      return 0;
    case CommandLineRequest::version:
      out << kVersionText << '\n' << std::flush;
      return 0;
    // Leaves the switch for the usage line below. With no default case, a compiler can warn when a
    // new kind of request is not handled.
    case CommandLineRequest::usage_error:
      break;
  }
  // Goes to `err`, so that a script reading standard output gets nothing from a refused call.
  err << kUsage << '\n' << std::flush;
  return kUsageError;
}

// A view of a constant that lives as long as the program, so callers may keep it.
std::string_view help_text() { return kHelp; }

}  // namespace cuedeck::app
