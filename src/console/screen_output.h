// Where the display memory is shown: the user's terminal, or nowhere when
// the service runs headless.
#pragma once

#include "base/screen_position.h"

namespace cuedeck {

class DisplayMemory;

struct CursorState {
  Position position;
  bool visible = false;
};

class ScreenOutput {
 public:
  virtual ~ScreenOutput() = default;
  // Brings what is shown up to date with the display memory.
  virtual void show(const DisplayMemory& display, CursorState cursor) = 0;
};

}  // namespace cuedeck
