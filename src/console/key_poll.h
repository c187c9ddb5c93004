// The key poll: a poll that never waits, and a wait for the next key that
// the idle loop uses instead of spinning.
#pragma once

#include <chrono>
#include <string>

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

}  // namespace cuedeck
