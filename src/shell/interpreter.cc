// Dispatch of one command line: `if` first (its redirection belongs to the
// inner command), then the redirection, then the internal command or the
// external program.
#include "shell/interpreter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "base/ascii.h"
#include "dos/file_operations.h"
#include "shell/commands.h"
#include "shell/line_parser.h"

namespace cuedeck::shell {
namespace {

using InternalCommand = int (*)(Session&, Output&, const std::vector<Argument>&);

struct InternalEntry {
  std::string_view name;
  InternalCommand run;
};

constexpr InternalEntry kInternalCommands[] = {
    {"del", run_del},       {"erase", run_del}, {"attrib", run_attrib}, {"move", run_move},
    {"rename", run_rename}, {"ren", run_rename}, {"dir", run_dir},
};

std::optional<InternalCommand> internal_command(std::string_view lower_word) {
  for (const auto& entry : kInternalCommands) {
    if (entry.name == lower_word) return entry.run;
  }
  return std::nullopt;
}

std::optional<off_t> regular_file_size(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return info.st_size;
}

void take_back_partial_output(int fd, std::optional<off_t> size_at_open) {
  if (size_at_open && ::ftruncate(fd, *size_at_open) != 0) {
    // Nothing more can be done for a medium that refuses even this.
  }
}

}  // namespace

int run_line(Session& session, std::string_view line) {
  line = skip_blanks(line);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return 0;
  const CommandWord first = split_command_word(line);
  const std::string first_word = ascii_lower(first.word);
  if (first_word == "if") return run_if(session, first.tail);
  if (first_word == "rem") return 0;

  SplitLine split = split_redirections(line);
  if (!split.error.empty()) {
    session.err.line(split.error);
    return 1;
  }
  UniqueFd redirected;
  std::optional<off_t> size_at_open;
  if (split.output) {
    std::string error;
    if (!dos::open_for_output(session.drive, split.output->target, split.output->append,
                              &redirected, &error)) {
      session.err.line(error);
      return 1;
    }
    size_at_open = regular_file_size(redirected.get());
  }
  const std::string_view command = skip_blanks(split.command);
  // A line of redirection alone has created or truncated its target.
  if (command.empty()) return 0;
  const CommandWord word = split_command_word(command);
  const std::string lower_word = ascii_lower(word.word);
  const bool is_echo = lower_word == "echo" || lower_word.rfind("echo.", 0) == 0;
  const auto internal = internal_command(lower_word);
  if (!is_echo && !internal) {
    session.out.flush();
    session.err.flush();
    return run_external(session, word.word, word.tail, redirected.valid() ? redirected.get() : -1);
  }
  std::optional<Output> file_output;
  if (redirected.valid()) file_output.emplace(redirected.get());
  Output& out = file_output ? *file_output : session.out;
  int status = is_echo ? run_echo(session, out, command.substr(4))
                       : (*internal)(session, out, split_arguments(word.tail, true));
  if (!out.flush()) {
    // What did get written is taken back: a target holds whole lines only.
    if (redirected.valid()) take_back_partial_output(redirected.get(), size_at_open);
    session.err.line("Write fault");
    status = 1;
  }
  return status;
}

}  // namespace cuedeck::shell
