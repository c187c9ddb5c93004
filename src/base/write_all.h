// Writing a whole buffer to a descriptor, across short writes, signals and
// a full non-blocking descriptor. Safe in a signal handler.
#pragma once

#include <chrono>
#include <string_view>

namespace cuedeck {

// False when the descriptor refused the rest (errno says why; 0 when a
// write took nothing), or when it stayed full until `deadline`.
bool write_all(int fd, std::string_view bytes,
               std::chrono::steady_clock::time_point deadline =
                   std::chrono::steady_clock::time_point::max()) noexcept;

}  // namespace cuedeck
