// Whether some process still has a file open for writing: a writer that
// pauses (a slow link, a share's client) leaves the file's times alone for
// as long as it likes, but not its open descriptor.
#pragma once

#include <filesystem>

namespace cuedeck::dos {

enum class OpenWriters {
  none,     // no process has it open for writing
  some,     // one has, so it is still being written
  unknown,  // cannot be told here: only the settle time can judge it
};

// Told by trying a read lease, which the kernel grants only while no
// descriptor is open for writing on the file; it is given back at once.
// A lease needs the file to be the caller's own or the CAP_LEASE
// capability, and a file system that has leases: else `unknown`.
OpenWriters open_writers(const std::filesystem::path& file);
// The same on a descriptor the caller holds open for reading only.
OpenWriters open_writers_of(int read_only_fd);

}  // namespace cuedeck::dos
