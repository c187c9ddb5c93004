// SongReader on pread(2) and fstat(2).
#include "player/decoding/song_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace cuedeck::player {

SongReader::SongReader(int fd, SettleWait at_end)
    : SongReader(fd, std::max<off_t>(::lseek(fd, 0, SEEK_CUR), 0), std::move(at_end)) {}

SongReader::SongReader(int fd, off_t start, SettleWait at_end)
    : fd_(fd), at_end_(std::move(at_end)), block_(kBlockBytes), offset_(start), block_start_(start) {}

ssize_t SongReader::read_block() {
  ssize_t got;
  do {
    got = ::pread(fd_, block_.data(), block_.size(), offset_);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The decoder takes a read of nothing for the end of the stream for good,
// so a file that is still growing is waited for here, before it sees one.
bool SongReader::refill() {
  ssize_t got = read_block();
  while (got == 0 && wait_for_more_data(fd_, offset_, at_end_)) got = read_block();
  if (got < 0) return false;
  block_start_ = offset_;
  filled_ = static_cast<size_t>(got);
  return true;
}

ssize_t SongReader::read(void* into, size_t bytes) {
  auto* out = static_cast<unsigned char*>(into);
  size_t done = 0;
  while (done < bytes) {
    if (offset_ < block_start_ || offset_ >= block_start_ + static_cast<off_t>(filled_)) {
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

// Within the block a seek costs no system call, and the block stays.
off_t SongReader::seek(off_t offset, int whence) {
  off_t base = 0;
  if (whence == SEEK_CUR) base = offset_;
  if (whence == SEEK_END) {
    struct stat info;
    if (::fstat(fd_, &info) != 0) return -1;
    base = info.st_size;
  }
  if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) || base + offset < 0) return -1;
  return offset_ = base + offset;
}

ssize_t SongReader::read_callback(void* handle, void* into, size_t bytes) {
  return static_cast<SongReader*>(handle)->read(into, bytes);
}

off_t SongReader::seek_callback(void* handle, off_t offset, int whence) {
  return static_cast<SongReader*>(handle)->seek(offset, whence);
}

}  // namespace cuedeck::player
