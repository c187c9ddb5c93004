// The song's bytes as libmpg123 reads them: whole blocks from the file,
// handed out in the small pieces the decoder asks for. Each reader reads
// at an offset of its own (pread), so several (the player's decoder, the
// loudness meter's) can share one descriptor without moving its offset.
// At the end of the data of a file still being written it can wait for
// the rest (growing_file.h).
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
  // Reads from `start` on.
  SongReader(int fd, off_t start, SettleWait at_end = {});

  // As read(2) and lseek(2), at the reader's own offset; the end of the
  // data is the end once `at_end` has waited for more (at once when it
  // has no settle time).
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
  off_t offset_ = 0;
  off_t block_start_ = 0;
  size_t filled_ = 0;  // bytes of block_ that hold file data from block_start_
};

}  // namespace cuedeck::player
