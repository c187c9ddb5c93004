// The page's address as a QR code for the terminal, so the host can hold
// the screen up to guests' phones. Two modules per character cell, with
// the half blocks, and the four-module quiet zone scanners need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::web {

// Rows of modules, true for dark, quiet zone included; empty when the
// text cannot be encoded.
std::vector<std::vector<bool>> qr_modules(std::string_view text);

// The modules as text lines: light modules drawn, dark ones left blank,
// for a dark terminal; with `colours`, white on black whatever its colours.
std::string qr_code_text(std::string_view text, bool colours);

}  // namespace cuedeck::web
