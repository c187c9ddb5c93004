// The lexical rules of the interpreter's command lines.
#include "shell/line_parser.h"

#include "dos/command_quoting.h"

namespace cuedeck::shell {
namespace {

// Cuts one command line into pieces in left-to-right scans, where dos::read_quoted_part consumes
// each quoted part whole so that nothing inside it acts as syntax. split_redirections goes over
// the full line and borrows take_argument to read the target of a `>`. split_command_word parts
// the word from a tail that split_arguments or echo_text can read. Returned views point into the
// caller's text, which must outlive them.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Copies the quoted part opening at `pos` unchanged, quotes included, and
// returns the position after it.
std::size_t copy_quoted_part(std::string_view line, std::size_t pos, std::string& out) {
  std::string decoded;
  const std::size_t end = dos::read_quoted_part(line, pos, decoded);
  out.append(line.substr(pos, end - pos));
  return end;
}

}  // namespace

std::string_view skip_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  return text;
}

SplitLine split_redirections(std::string_view line) {
  SplitLine split;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char c = line[pos];
    if (c == '"') {
      // Quotes stay in the command so that a later take_argument still sees `"a>b"` as quoted.
      pos = copy_quoted_part(line, pos, split.command);
    } else if (c == '>') {
      Redirection redirection;
      redirection.append = pos + 1 < line.size() && line[pos + 1] == '>';
      // take_argument shortens `rest` from the front, so line.size() - rest.size() is the position
      // just past the target. After `echo a > "my file.txt" b` the scan resumes at ` b`, leaving
      // `echo a  b`.
      std::string_view rest = line.substr(pos + (redirection.append ? 2 : 1));
      // With switches off, a slash stays in the target path instead of ending it.
      auto target = take_argument(rest, false);
      if (!target || target->text.empty()) {
        split.error = "Syntax error";
        return split;
      }
      redirection.target = std::move(target->text);
      split.output = std::move(redirection);
      pos = line.size() - rest.size();
    } else if (c == '<' || c == '|') {
      split.error = "Pipes and input redirection are not supported";
      return split;
    } else {
      split.command += c;
      ++pos;
    }
  }
  return split;
}

CommandWord split_command_word(std::string_view line) {
  std::size_t end = 0;
  // The stopping character stays in the tail, and a line that begins with one gives an empty word.
  while (end < line.size() && !is_blank(line[end]) &&
         std::string_view("\"/,;=").find(line[end]) == std::string_view::npos) {
    ++end;
  }
  return {std::string(line.substr(0, end)), line.substr(end)};
}

std::optional<Argument> take_argument(std::string_view& rest, bool split_switches) {
  rest = skip_blanks(rest);
  if (rest.empty() || std::string_view("><|").find(rest.front()) != std::string_view::npos) {
    return std::nullopt;
  }
  Argument argument;
  argument.is_switch = split_switches && rest.front() == '/';
  // The leading slash is stepped over here; the loop would break on it at once and split_arguments
  // would never advance.
  std::size_t pos = argument.is_switch ? 1 : 0;
  if (argument.is_switch) argument.text = "/";
  while (pos < rest.size()) {
    const char c = rest[pos];
    if (is_blank(c) || c == '>' || c == '<' || c == '|') break;
    if (c == '/' && split_switches) break;
    if (c == '"') {
      argument.quoted = true;
      // Decoded text joins the same argument: `x"y z"w` becomes `xy zw`, and `""` gives an empty
      // argument rather than none.
      pos = dos::read_quoted_part(rest, pos, argument.text);
      continue;
    }
    if (c == '*' || c == '?') argument.wildcards = true;
    argument.text += c;
    ++pos;
  }
  if (argument.quoted) argument.is_switch = false;
  rest.remove_prefix(pos);
  return argument;
}

std::vector<Argument> split_arguments(std::string_view tail, bool split_switches) {
  std::vector<Argument> arguments;
  while (auto argument = take_argument(tail, split_switches)) arguments.push_back(std::move(*argument));
  return arguments;
}

std::string echo_text(std::string_view tail) {
  std::string out;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    if (tail[pos] == '"') {
      pos = dos::read_quoted_part(tail, pos, out);
    } else {
      out += tail[pos++];
    }
  }
  return out;
}

}  // namespace cuedeck::shell
