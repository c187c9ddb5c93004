// PositionedReader on pread(2) and fstat(2).
#include "player/decoding/positioned_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cuedeck::player {

// Serves reads from one cached block, filled by pread at the reader's own offset, so the
// descriptor's offset is neither used nor moved. Reading copies out of the block and refills it
// once the offset lies outside; seeking changes only the offset, so a short hop keeps the block.
// The static callbacks pass libmpg123's calls on to the reader given as their handle.
bool PositionedReader::refill() {
  ssize_t got;
  do {
    got = ::pread(fd_, block_.data(), block_.size(), offset_);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return false;
  block_start_ = offset_;
  filled_ = static_cast<size_t>(got);
  return true;
}

ssize_t PositionedReader::read(void* into, size_t bytes) {
  auto* out = static_cast<unsigned char*>(into);
  size_t done = 0;
  while (done < bytes) {
    if (offset_ < block_start_ || offset_ >= block_start_ + static_cast<off_t>(filled_)) {
      // Bytes already copied come back as a short read; -1 is returned only when nothing was
      // copied.
      if (!refill()) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (filled_ == 0) break;  // the end of the file
    }
    const size_t skip = static_cast<size_t>(offset_ - block_start_);
    const size_t piece = std::min(bytes - done, filled_ - skip);
    std::memcpy(out + done, block_.data() + skip, piece);
    done += piece;
    offset_ += static_cast<off_t>(piece);
  }
  return static_cast<ssize_t>(done);
}

off_t PositionedReader::seek(off_t offset, int whence) {
  off_t base = 0;
  if (whence == SEEK_CUR) base = offset_;
  if (whence == SEEK_END) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return -1;
    base = info.st_size;
  }
  if (base + offset < 0) return -1;
  // Past the end is accepted; the next read there finds no data and returns 0.
  return offset_ = base + offset;
}

ssize_t PositionedReader::read_callback(void* handle, void* into, size_t bytes) {
  return static_cast<PositionedReader*>(handle)->read(into, bytes);
}

off_t PositionedReader::seek_callback(void* handle, off_t offset, int whence) {
  return static_cast<PositionedReader*>(handle)->seek(offset, whence);
}

}  // namespace cuedeck::player
