// The poster: a page to print (A4) or to show on a phone or a screen by
// the door, with the jukebox's name, the page's address in large type and
// its QR code. Self-contained: its style and the code's SVG are inline.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::web {

// `title` and `url` are put in as text; `qr_svg` is the code's SVG markup.
std::string poster_html(std::string_view title, std::string_view url, std::string_view qr_svg);

}  // namespace cuedeck::web
