// The host's page: its HTML and script, kept in src/web/page/ beside the
// guests' and built into the program the same way (its style is theirs).
#pragma once

#include <string_view>

namespace cuedeck::web {

extern const std::string_view kHostPageHtml;
extern const std::string_view kHostPageScript;

}  // namespace cuedeck::web
