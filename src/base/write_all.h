// Writing a whole buffer to a descriptor, across short writes and signals.
#pragma once

#include <string_view>

namespace cuedeck {

// False when the descriptor refused the rest (errno says why; 0 when a
// write took nothing).
bool write_all(int fd, std::string_view bytes);

}  // namespace cuedeck
