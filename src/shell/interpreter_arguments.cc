// Joins the interpreter's arguments back into the one command text.
#include "shell/interpreter_arguments.h"

#include <string_view>

namespace cuedeck::shell {

// Rebuilds one command text from the argument vector and recognises the options that stand in its
// place. Only the first argument decides: one starting with /C gives a text, possibly empty, and
// anything else gives nullopt. An empty text is thus a valid line, distinct from a start without
// /C.
std::optional<std::string> line_from_arguments(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  // The length is tested first because both characters are read. Text may follow directly, so
  // "/Cdir" gives "dir".
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'c' && first[1] != 'C')) {
    return std::nullopt;
  }
  std::string line(first.substr(2));
  // "/C text": the one blank after the switch separates, it is not text.
  if (!line.empty() && line[0] == ' ') line.erase(0, 1);
  for (int i = 2; i < argc; ++i) {
    // With /C alone, the first piece gets no blank before it: "/C", "echo", "a" gives "echo a".
    // From the third argument on a blank is added even after an empty piece.
    if (i > 2 || !line.empty()) line += ' ';
    line += argv[i];
  }
  return line;
}

bool asks_for_version(int argc, const char* const* argv) {
  // argc is tested first because argv[1] is null when there are no arguments.
  return argc >= 2 && std::string_view(argv[1]) == "--version";
}

bool asks_for_help(int argc, const char* const* argv) {
  return argc >= 2 && std::string_view(argv[1]) == "--help";
}

// A const pointer would be local to this file; the extern declaration in the header gives it
// external linkage.
const char* const kHelpText =
    "Usage: cuedeck-cmd /C TEXT\n"
    "       cuedeck-cmd --help | --version\n"
    "Cuedeck's command interpreter: carries out one DOS command line TEXT on\n"
    "drive C:, the directory named by CUEDECK_DRIVE_C, and ends. The service\n"
    "hands it every command it runs; it is not a shell for people.\n"
    "\n"
    "Commands: echo TEXT, echo. (an empty line), if exist NAME COMMAND,\n"
    "  del NAME, attrib NAME +r|-r, move NAME FOLDER, rename NAME NEW,\n"
    "  dir [NAME] /b; NAME may hold the wildcards * and ?, and is quoted\n"
    "  (\"name\") when it holds blanks or special characters. >FILE and >>FILE\n"
    "  send the output to a file (nul discards it). Any other word is a\n"
    "  program, looked up on PATH.\n"
    "\n"
    "Environment:\n"
    "  CUEDECK_DRIVE_C         the host directory that is drive C: (default:\n"
    "                          $XDG_DATA_HOME/cuedeck/drive_c, where\n"
    "                          XDG_DATA_HOME defaults to ~/.local/share)\n"
    "  CUEDECK_SETTLE_SECONDS  a file changed within this many seconds is still\n"
    "                          being written: move leaves it (default 2)\n"
    "  PATH                    where programs are found\n"
    "\n"
    "Exit status: 0 when the command succeeded, 1 when it failed, the\n"
    "program's own for a program.\n";

}  // namespace cuedeck::shell
