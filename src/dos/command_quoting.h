// How one argument is quoted for the command interpreter, and how the
// interpreter reads a quoted part back. The escape: a double-quoted part
// runs from a double quote to the next lone double quote; inside it every
// character stands for itself (blanks, > < | / + - * ? % ^ & ; and the
// rest) and a pair of double quotes stands for one double quote character.
// So a DOS-side name, which never holds a double quote, costs exactly two
// characters more when quoted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cuedeck::dos {

// `"` + the name with each `"` doubled + `"`: one argument that the
// interpreter takes as the name itself, byte for byte, and that echo
// writes as the name.
std::string quote_argument(std::string_view cp437_name);

// Reads the quoted part that opens at `text[pos]` (a double quote), appends
// its characters to `out` and returns the position after the closing
// quote. An unclosed part runs to the end of the text.
std::size_t read_quoted_part(std::string_view text, std::size_t pos, std::string& out);

}  // namespace cuedeck::dos
