// Text from outside the player (tag fields, file names) made fit for one
// terminal line: no control characters, valid encoding, limited width.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::player {

// What the terminal can show beyond ASCII.
enum class Charset { ascii, utf8 };

// UTF-8 text (invalid sequences read as '?') as a line of at most
// max_columns terminal columns: leading and trailing blanks and NULs are cut,
// control characters (escape sequences included) become blanks, characters
// the charset lacks become '?', and a text too wide ends in "...".
std::string printable_text(std::string_view utf8, Charset charset, int max_columns);

}  // namespace cuedeck::player
