// The internal commands. Each writes its normal output to the session's
// standard output (possibly redirected) and its messages to standard error,
// and returns the exit status.
#pragma once

#include <string_view>
#include <vector>

#include "shell/interpreter.h"
#include "shell/line_parser.h"

namespace cuedeck::shell {

// `text` is what follows "echo": a blank and the text, or ".text" (echo.),
// which writes even an empty line.
int run_echo(Session& session, Output& out, std::string_view text);
int run_if(Session& session, std::string_view tail);
int run_del(Session& session, Output& out, const std::vector<Argument>& arguments);
int run_attrib(Session& session, Output& out, const std::vector<Argument>& arguments);
int run_move(Session& session, Output& out, const std::vector<Argument>& arguments);
int run_rename(Session& session, Output& out, const std::vector<Argument>& arguments);
int run_dir(Session& session, Output& out, const std::vector<Argument>& arguments);

// A program found on PATH, never in the current directory; `out_fd` is the
// redirected standard output, or -1 for none.
int run_external(Session& session, const std::string& word, std::string_view tail, int out_fd);

}  // namespace cuedeck::shell
