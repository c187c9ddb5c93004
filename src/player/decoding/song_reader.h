// The song's bytes as libmpg123 reads them: whole blocks from the file,
// handed out in the small pieces the decoder asks for. At the end of the
// data of a file still being written it waits for the rest (growing_file.h).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <vector>

#include "player/decoding/growing_file.h"

namespace cuedeck::player {

// libmpg123's own descriptor reader makes one read(2) per frame header and
// one per frame, and while it resyncs over damaged data one per byte, so a
// long damaged stretch cost a system call for every byte of it.
class SongReader {
 public:
  static constexpr size_t kBlockBytes = 64 * 1024;

  // Reads from the descriptor's current offset on. The descriptor is
  // borrowed and must stay open while the reader lives.
  explicit SongReader(int fd, SettleWait at_end = {});

  // As read(2) and lseek(2) on the descriptor.
  ssize_t read(void* into, size_t bytes);
  off_t seek(off_t offset, int whence);

  // The callbacks of mpg123_replace_reader_handle(); `handle` is a SongReader.
  static ssize_t read_callback(void* handle, void* into, size_t bytes);
  static off_t seek_callback(void* handle, off_t offset, int whence);

 private:
  bool refill();
  ssize_t read_block();

  int fd_;
  SettleWait at_end_;
  std::vector<unsigned char> block_;
  size_t next_ = 0;    // first unread byte in block_
  size_t filled_ = 0;  // bytes of block_ that hold file data
  off_t block_end_ = 0;  // file offset just past block_'s data
};

}  // namespace cuedeck::player
