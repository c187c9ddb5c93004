// The history log's shape: every line one whole dated line ending in CR LF.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "crash_accounting.h"

namespace cuedeck::testing {

// "dd-dd-dddd dd:dd:dd": every line starts with it, then a blank.
inline constexpr std::size_t kStampLength = 19;

// Whether a "dd-dd-dddd dd:dd:dd " stamp starts at `at`.
bool stamp_at(std::string_view text, std::size_t at);

// One bad_history_line fault per line that is not
// "dd-dd-dddd dd:dd:dd <message>" with CR LF, holds a stray CR or LF, or
// carries a second stamp (two lines glued together).
std::vector<Fault> check_history(std::string_view history);

}  // namespace cuedeck::testing
