// The keyboard as the service sees it: the key poll, and the raw buffer of
// typed bytes that a running command reads from.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/key_poll.h"

namespace cuedeck {

// Bytes typed on the terminal and not yet taken as keys. A running command
// gets them on its standard input; what it leaves unread is given back and
// comes out of later key polls, before anything typed later.
class KeyboardBuffer {
 public:
  virtual ~KeyboardBuffer() = default;
  // The terminal's input descriptor, -1 when headless.
  virtual int input_fd() const = 0;
  // Everything typed and not yet taken, including what waits on input_fd().
  virtual std::string take_typed_bytes() = 0;
  virtual void give_back(std::string_view bytes) = 0;
};

// The keyboard as one object: the key poll and the buffer a command reads.
class Keyboard : public KeyPoll, public KeyboardBuffer {
 public:
  // As wait_for_key(), and returns early too when `other_fd` (unless -1)
  // becomes readable: true then, false for a key, a stop or the timeout.
  virtual bool wait_for_key_or_readable(int other_fd, std::chrono::milliseconds timeout) = 0;
  void wait_for_key(std::chrono::milliseconds timeout) final { wait_for_key_or_readable(-1, timeout); }
};

}  // namespace cuedeck
