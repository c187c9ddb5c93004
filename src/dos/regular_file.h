// Opening a file that someone else may have put in place: a pipe, socket
// or device under a song's name must never hold a command or the service.
#pragma once

#include <filesystem>

#include "base/unique_fd.h"

namespace cuedeck::dos {

// Opens `path` for reading without waiting and without following a final
// link, and keeps it only when it is a regular file: else invalid, with
// errno set (EACCES for anything but a regular file).
UniqueFd open_regular_file(const std::filesystem::path& path);

}  // namespace cuedeck::dos
