// Reading one command line: the output redirection (`>` replace, `>>`
// append) taken out of it, the command word, the arguments and the text of
// echo. Double-quoted parts follow dos/command_quoting.h: inside them no
// character is a switch, a wildcard, a redirection or a pipe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::shell {

struct Redirection {
  std::string target;  // DOS path, quotes removed
  bool append = false;
};

struct SplitLine {
  std::string command;  // the line without its redirections, quotes kept
  std::optional<Redirection> output;  // the last one given
  std::string error;    // set when the line cannot be run
};

SplitLine split_redirections(std::string_view line);

struct CommandWord {
  std::string word;       // as typed
  std::string_view tail;  // everything after the word
};

// The word runs to a blank, a tab, a double quote, a slash or , ; =
// (so `dir/b` is dir with /b).
CommandWord split_command_word(std::string_view line);

struct Argument {
  std::string text;        // quotes removed, escapes decoded
  bool quoted = false;     // some part of it was quoted
  bool wildcards = false;  // holds an unquoted * or ?
  bool is_switch = false;  // unquoted, starts with /
};

// Takes the next argument off the front of `rest`, which then holds what
// follows it. Arguments are separated by blanks and tabs and end at an
// unquoted > < |; with `split_switches`, an unquoted / also starts a new
// argument (dir *.mp3/b).
std::optional<Argument> take_argument(std::string_view& rest, bool split_switches);
std::vector<Argument> split_arguments(std::string_view tail, bool split_switches);

// Echo's text: the tail written literally, except that each double-quoted
// part is written without its quotes and with its escapes decoded.
std::string echo_text(std::string_view tail);

std::string_view skip_blanks(std::string_view text);

}  // namespace cuedeck::shell
