// The MPEG audio check with libmpg123, frame by frame without decoding.
#include "web/mpeg_check.h"

#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace cuedeck::web {
namespace {

// Enough frames in a row that a chance frame header in other data (libmpg123
// resyncs on any sync word) cannot pass, and still a fraction of a second.
constexpr int kFramesToCheck = 8;
// Junk before the first frame that a real song may carry (a tag libmpg123
// does not know); beyond it the file is not taken for audio.
constexpr long kLeadingJunkLimit = 16 * 1024;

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

}  // namespace

AudioCheck check_mpeg_audio(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return AudioCheck::not_mpeg_audio;
  if (info.st_size == 0) return AudioCheck::empty;
  int code = MPG123_OK;
  Handle handle(mpg123_new(nullptr, &code));
  if (!handle) return AudioCheck::not_mpeg_audio;
  mpg123_param2(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param2(handle.get(), MPG123_RESYNC_LIMIT, kLeadingJunkLimit, 0);
  OpenStream stream(handle.get(), fd);
  if (!stream.is_open()) return AudioCheck::not_mpeg_audio;
  int frames = 0;
  for (;;) {
    const int step = mpg123_framebyframe_next(handle.get());
    if (step == MPG123_OK || step == MPG123_NEW_FORMAT) {
      if (++frames == 1) {
        // From here on the frames must follow one another.
        mpg123_param2(handle.get(), MPG123_RESYNC_LIMIT, 0, 0);
      }
      if (frames >= kFramesToCheck) return AudioCheck::mpeg_audio;
      continue;
    }
    // A song shorter than the frames checked passes when it ends cleanly.
    return step == MPG123_DONE && frames > 0 ? AudioCheck::mpeg_audio : AudioCheck::not_mpeg_audio;
  }
}

}  // namespace cuedeck::web
