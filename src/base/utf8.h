// Encoding UTF-8, and decoding it one sequence at a time, strictly: only shortest forms, no
// surrogates, nothing above U+10FFFF. Host file names and tag texts both
// come through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cuedeck {

// Decodes the sequence at `text[pos]`; returns its length, or 0 when the
// byte there does not start a valid sequence.
std::size_t decode_utf8(std::string_view text, std::size_t pos, char32_t& code_point);

// Appends the UTF-8 form of one code point.
void append_utf8(std::string& out, char32_t code_point);

// ID3v1 fields and other old texts are Latin-1 by convention.
std::string latin1_to_utf8(std::string_view latin1);

}  // namespace cuedeck
