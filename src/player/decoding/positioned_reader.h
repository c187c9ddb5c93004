// A song file read at an offset of its own, so that several decoders (and
// the player's own, which reads at the descriptor's offset) can share one
// descriptor; in whole blocks, since libmpg123 asks for a few bytes at a
// time, and for one at a time while it resyncs over damage.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace cuedeck::player {

class PositionedReader {
 public:
  // The descriptor is borrowed and must stay open while the reader lives.
  explicit PositionedReader(int fd) : fd_(fd), block_(kBlockBytes) {}

  // As read(2) and lseek(2), at the reader's own offset; the end of the
  // data is the end, however the file may grow.
  ssize_t read(void* into, size_t bytes);
  off_t seek(off_t offset, int whence);

  // The callbacks of mpg123_replace_reader_handle(); `handle` is a PositionedReader.
  static ssize_t read_callback(void* handle, void* into, size_t bytes);
  static off_t seek_callback(void* handle, off_t offset, int whence);

 private:
  static constexpr size_t kBlockBytes = 64 * 1024;

  bool refill();

  int fd_;
  std::vector<unsigned char> block_;
  off_t offset_ = 0;
  off_t block_start_ = 0;
  size_t filled_ = 0;  // bytes of block_ that hold file data from block_start_
};

}  // namespace cuedeck::player
