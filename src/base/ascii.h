// ASCII case, for the names and words the programs compare without regard
// to case: only A-Z become a-z; every other byte, the letters of code page
// 437 and of UTF-8 included, stays as it is, as DOS had it.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck {

inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace cuedeck
