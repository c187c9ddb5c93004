// Reading a stretch of a file at an offset, across short reads and
// signals, leaving the descriptor's own offset where it is: the reading
// counterpart of write_all.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/id3_tags.h"

namespace cuedeck {

// Up to `size` bytes of `fd` from `offset`: fewer only where the file
// ends. nullopt when a read fails (errno says why); what came before the
// failure is dropped, since a caller cannot tell it from the file's end.
std::optional<std::string> read_at(int fd, std::uint64_t offset, std::size_t size);

// `fd` as the parsers of id3_tags.h and mpeg_frames.h read a file: a read
// that fails gives no bytes, as the file's end would. The descriptor is
// borrowed.
ReadBytes reader_of(int fd);

}  // namespace cuedeck
