// The MPEG audio check: the chain of frame headers read by hand, then
// libmpg123 frame by frame without decoding.
#include "web/uploads/mpeg_check.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "base/mpeg_frames.h"
#include "base/read_at.h"

namespace cuedeck::web {
namespace {

struct HandleDeleter {
  void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

class OpenStream {
 public:
  OpenStream(mpg123_handle* handle, int fd) : handle_(handle), open_(mpg123_open_fd(handle, fd) == MPG123_OK) {}
  OpenStream(const OpenStream&) = delete;
  OpenStream& operator=(const OpenStream&) = delete;
  ~OpenStream() {
    if (open_) mpg123_close(handle_);
  }
  bool is_open() const { return open_; }

 private:
  mpg123_handle* handle_;
  bool open_;
};

// Frames chained header to header near the start of the audio, by the
// rule the intake judges by.
bool starts_with_frame_run(int fd, off_t file_size) {
  return find_mpeg_audio(reader_of(fd), static_cast<std::uint64_t>(file_size)).has_value();
}

std::optional<double> length_in_seconds(mpg123_handle* handle) {
  mpg123_frameinfo info{};
  const off_t samples = mpg123_length(handle);
  if (mpg123_info(handle, &info) != MPG123_OK || info.rate <= 0 || samples <= 0) return std::nullopt;
  return static_cast<double>(samples) / static_cast<double>(info.rate);
}

// The decoder the player uses reads the first frames one after another.
bool decoder_reads_frames(int fd, std::optional<double>* seconds) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return false;
  int code = MPG123_OK;
  Handle handle(mpg123_new(nullptr, &code));
  if (!handle) return false;
  // Tags are passed over unread: their size is the file's to claim.
  mpg123_param2(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0);
  mpg123_param2(handle.get(), MPG123_RESYNC_LIMIT, static_cast<long>(kMpegJunkBeforeFirstFrame), 0);
  OpenStream stream(handle.get(), fd);
  if (!stream.is_open()) return false;
  int frames = 0;
  for (;;) {
    const int step = mpg123_framebyframe_next(handle.get());
    if (step == MPG123_OK || step == MPG123_NEW_FORMAT) {
      if (++frames == 1) {
        // From here on the frames must follow one another.
        mpg123_param2(handle.get(), MPG123_RESYNC_LIMIT, 0, 0);
      }
      if (frames < kMpegFramesInARow) continue;
    } else if (step != MPG123_DONE || frames == 0) {
      return false;
    }
    // A song shorter than the frames checked passes when it ends cleanly.
    if (seconds != nullptr) *seconds = length_in_seconds(handle.get());
    return true;
  }
}

}  // namespace

AudioCheck check_mpeg_audio(int fd, std::optional<double>* seconds) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return AudioCheck::not_mpeg_audio;
  if (info.st_size == 0) return AudioCheck::empty;
  return starts_with_frame_run(fd, info.st_size) && decoder_reads_frames(fd, seconds) ? AudioCheck::mpeg_audio
                                                                             : AudioCheck::not_mpeg_audio;
}

}  // namespace cuedeck::web
