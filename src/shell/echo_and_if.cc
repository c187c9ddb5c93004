// echo and `if [not] exist NAME COMMAND`.
#include <string>

#include "base/ascii.h"
#include "dos/dos_names.h"
#include "dos/folder_listing.h"
#include "shell/commands.h"

namespace cuedeck::shell {
namespace {

// Prints text for echo and runs another command when a name does, or with `not` does not, exist.
// run_if takes words off the front of its tail one at a time, so that what remains after the name
// is the command. It hands that to run_line untouched, and so redirections and a nested `if` are
// worked out there. A condition that does not hold counts as success.
bool name_exists(const dos::Drive& drive, const Argument& name) {
  auto location = drive.locate(name.text);
  if (!location) return false;
  // `nul` exists in every folder, and a folder names itself.
  if (location->name.empty() || dos::is_null_device(location->name)) return true;
  return !dos::match_entries(location->folder, location->name, name.wildcards).empty();
}

}  // namespace

int run_echo(Session& /*session*/, Output& out, std::string_view text) {
  if (!text.empty() && text.front() == '.') {
    out.line(echo_text(text.substr(1)));
    return 0;
  }
  // One blank ends the command word; further ones are text, so "echo  x" prints " x".
  if (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  const std::string trimmed = ascii_lower(skip_blanks(text));
  if (trimmed.empty()) {
    out.line("ECHO is on");
  } else if (trimmed != "on" && trimmed != "off") {
    out.line(echo_text(text));
  }
  return 0;
}

int run_if(Session& session, std::string_view tail) {
  auto word = take_argument(tail, false);
  const bool negate = word && !word->quoted && ascii_lower(word->text) == "not";
  if (negate) word = take_argument(tail, false);
  auto name = take_argument(tail, false);
  if (!word || word->quoted || ascii_lower(word->text) != "exist" || !name ||
      skip_blanks(tail).empty()) {
    session.err.line("Syntax error");
    return 1;
  }
  // Equal values mean the condition does not hold: a missing name without `not` gives false ==
  // false.
  if (name_exists(session.drive, *name) == negate) return 0;
  return run_line(session, tail);
}

}  // namespace cuedeck::shell
