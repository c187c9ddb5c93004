// SongReader on read(2)/lseek(2).
#include "player/decoding/song_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace cuedeck::player {

SongReader::SongReader(int fd, SettleWait at_end) : fd_(fd), at_end_(std::move(at_end)), block_(kBlockBytes) {
  const off_t start = ::lseek(fd, 0, SEEK_CUR);
  block_end_ = start > 0 ? start : 0;
}

ssize_t SongReader::read_block() {
  ssize_t got;
  do {
    got = ::read(fd_, block_.data(), block_.size());
  } while (got < 0 && errno == EINTR);
  return got;
}

// The decoder takes a read of nothing for the end of the stream for good,
// so a file that is still growing is waited for here, before it sees one.
bool SongReader::refill() {
  ssize_t got = read_block();
  while (got == 0 && wait_for_more_data(fd_, block_end_, at_end_)) got = read_block();
  if (got <= 0) return got == 0;
  next_ = 0;
  filled_ = static_cast<size_t>(got);
  block_end_ += got;
  return true;
}

ssize_t SongReader::read(void* into, size_t bytes) {
  auto* out = static_cast<unsigned char*>(into);
  size_t done = 0;
  while (done < bytes) {
    if (next_ == filled_) {
      next_ = filled_ = 0;
      if (!refill()) return done > 0 ? static_cast<ssize_t>(done) : -1;
      if (filled_ == 0) break;  // end of file
    }
    const size_t piece = std::min(bytes - done, filled_ - next_);
    std::memcpy(out + done, block_.data() + next_, piece);
    next_ += piece;
    done += piece;
  }
  return static_cast<ssize_t>(done);
}

off_t SongReader::seek(off_t offset, int whence) {
  const off_t block_start = block_end_ - static_cast<off_t>(filled_);
  const off_t position = block_start + static_cast<off_t>(next_);
  off_t target = -1;
  if (whence == SEEK_SET) target = offset;
  if (whence == SEEK_CUR) target = position + offset;
  // Within the block: no system call, and the block stays.
  if (target >= block_start && target <= block_end_) {
    next_ = static_cast<size_t>(target - block_start);
    return target;
  }
  const off_t reached = whence == SEEK_END ? ::lseek(fd_, offset, SEEK_END) : ::lseek(fd_, target, SEEK_SET);
  if (reached < 0) return -1;
  next_ = filled_ = 0;
  block_end_ = reached;
  return reached;
}

ssize_t SongReader::read_callback(void* handle, void* into, size_t bytes) {
  return static_cast<SongReader*>(handle)->read(into, bytes);
}

off_t SongReader::seek_callback(void* handle, off_t offset, int whence) {
  return static_cast<SongReader*>(handle)->seek(offset, whence);
}

}  // namespace cuedeck::player
