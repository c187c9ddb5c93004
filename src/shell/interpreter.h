// The command interpreter: runs one command line in the current directory
// of drive C: and returns its exit status (0 on success).
#pragma once

#include <optional>

#include <string_view>

#include "base/program_search.h"
#include "dos/drive.h"
#include "shell/output.h"

namespace cuedeck::shell {

struct Session {
  const dos::Drive& drive;
  Output& out;
  Output& err;
  // A line that is one external command with no redirection replaces the
  // interpreter with that program, so starting it costs one process.
  bool exec_in_place = false;
  // The operator's journal, when the service hands one over: a move says
  // there which files it leaves for good, once per file.
  std::optional<int> journal_fd = std::nullopt;
  // Where external programs are looked for (PATH, from the settings).
  std::string_view search_path = kDefaultSearchPath;
};

int run_line(Session& session, std::string_view line);

}  // namespace cuedeck::shell
