// The keyboard as the service sees it: a key poll that never waits, a wait
// for the next key that the idle loop uses instead of spinning, and the raw
// buffer of typed bytes that a running command reads from.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace cuedeck {

class KeyPoll {
 public:
  virtual ~KeyPoll() = default;
  // "" when no key waits; else one key: one character, or code 0 and the
  // PC scan code for an extended key.
  virtual std::string poll_key() = 0;
  // Returns when a key waits or the timeout has passed.
  virtual void wait_for_key(std::chrono::milliseconds timeout) = 0;
};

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

}  // namespace cuedeck

namespace cuedeck {

// The keyboard as one object: the key poll and the buffer a command reads.
class Keyboard : public KeyPoll, public KeyboardBuffer {};

}  // namespace cuedeck
