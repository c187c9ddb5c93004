// The page's address as a QR code: for the terminal, so the host can hold
// the screen up to guests' phones (two modules per character cell, with
// the half blocks), and as SVG for the poster. Both have the four-module
// quiet zone scanners need, and dark modules on light.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::web {

// Rows of modules, true for dark, quiet zone included; empty when the
// text cannot be encoded.
std::vector<std::vector<bool>> qr_modules(std::string_view text);

// The modules as text lines. With `colours`, black on white whatever the
// terminal's own colours, so it reads on dark and light terminals alike:
// dark modules drawn in black on a white background. Without (a journal,
// a file), light modules are drawn and dark ones left blank, for a dark
// background.
std::string qr_code_text(std::string_view text, bool colours);

// The modules as an SVG image: black squares on a white square, the
// quiet zone included, `text` as its accessible name.
std::string qr_code_svg(std::string_view text);

}  // namespace cuedeck::web
