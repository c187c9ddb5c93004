// Keeps standard error quiet for a scope: audio libraries (ALSA's above all)
// print their probing failures there, which would land on the screen.
#pragma once

namespace cuedeck::player {

class StderrSilencer {
 public:
  StderrSilencer();
  ~StderrSilencer();
  StderrSilencer(const StderrSilencer&) = delete;
  StderrSilencer& operator=(const StderrSilencer&) = delete;

 private:
  int saved_fd_ = -1;
};

}  // namespace cuedeck::player
