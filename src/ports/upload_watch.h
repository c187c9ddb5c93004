// New uploads as they land: an idle pass that is told of them can wait for
// a key or an upload instead of looking again on its own timer.
#pragma once

#include <chrono>

namespace cuedeck {

class UploadWatch {
 public:
  virtual ~UploadWatch() = default;
  // How long an idle pass lasts when no key and no upload ends it: long
  // where uploads are told as they land, short where only the pass's own
  // intake can find them.
  virtual std::chrono::milliseconds idle_pass_length() = 0;
  // Returns when a key waits, an upload told has settled enough to be
  // taken, or the timeout has passed; true for the upload.
  virtual bool wait_for_key_or_upload(std::chrono::milliseconds timeout) = 0;
  // Returns once every upload told has been left alone long enough to be
  // taken (a moment at most), so an intake right after finds it.
  virtual void let_landing_uploads_settle() = 0;
};

}  // namespace cuedeck
