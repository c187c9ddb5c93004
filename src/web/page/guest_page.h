// The guest page: one HTML file, its script and its style, kept as plain
// files in src/web/page/ and built into the program, so nothing is fetched
// from anywhere and nothing needs a build step of its own.
#pragma once

#include <string_view>

namespace cuedeck::web {

extern const std::string_view kGuestPageHtml;
extern const std::string_view kGuestPageScript;
extern const std::string_view kGuestPageStyle;

}  // namespace cuedeck::web
