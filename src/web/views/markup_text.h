// Outside text (a title, an address, a song's name) put into HTML or SVG
// as text, never as markup.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::web {

// `&`, `<`, `>`, `"` and `'` as character references, and each byte of
// invalid UTF-8 as U+FFFD; fit for element content and quoted attribute
// values alike.
std::string markup_escaped(std::string_view text);

}  // namespace cuedeck::web
