// Code page 437, the DOS side's character set, and its Unicode forms.
// Codes 0-31 and 127 are the PC glyphs (smileys, arrows, the house), never
// control functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck {

char32_t unicode_from_cp437(std::uint8_t code);
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// A CP437 text as UTF-8.
std::string utf8_from_cp437(std::string_view cp437);

}  // namespace cuedeck
