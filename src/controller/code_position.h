// Code positions of the controller's calls: fixed per call site, distinct,
// growing in the controller's order. Each controller file has a block of
// 1000 in the order the run meets them (history log, start-up, service
// cycle, idle wait, screens); the position is the block plus the source
// line of the call. One operation call per source line keeps them distinct.
#pragma once

#include <source_location>

namespace cuedeck {

// 0 for a call site outside the controller's files.
int code_position(const std::source_location& where);

}  // namespace cuedeck
