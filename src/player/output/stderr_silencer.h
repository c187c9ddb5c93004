// Keeps standard error quiet for a scope: audio libraries (ALSA's above all)
// print their probing failures there, which would land on the screen.
#pragma once

#include "base/unique_fd.h"

namespace cuedeck::player {

class StderrSilencer {
 public:
  StderrSilencer();
  ~StderrSilencer();
  StderrSilencer(const StderrSilencer&) = delete;
  StderrSilencer& operator=(const StderrSilencer&) = delete;

  // A descriptor on where standard error went before, while the silencer
  // lives (standard error itself when it could not be parked).
  int original_stderr() const;

 private:
  UniqueFd saved_;
};

}  // namespace cuedeck::player
