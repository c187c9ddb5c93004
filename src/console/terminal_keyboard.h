// The real keyboards: the terminal's input in raw mode, decoded into keys,
// and the headless one that never has a key. Both wait on the stop
// signals' wake descriptor too, so a stop ends a wait at once.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace cuedeck {

// Returns the descriptor that becomes readable on a stop request, or -1.
using StopFd = int (*)();

class TerminalKeyboard final : public Keyboard {
 public:
  // typed: bytes already read from the terminal (during the cursor query).
  TerminalKeyboard(int fd, StopFd stop_fd, std::string typed = {});

  std::string poll_key() override;
  bool wait_for_key_or_readable(int other_fd, std::chrono::milliseconds timeout) override;

  int input_fd() const override { return fd_; }
  std::string take_typed_bytes() override;
  void give_back(std::string_view bytes) override;

 private:
  using Clock = std::chrono::steady_clock;
  std::string next_key(Clock::time_point now);
  bool key_is_complete(Clock::time_point now) const;
  void read_waiting_bytes(Clock::time_point now);

  // A poll with nothing buffered looks at the terminal once in this many
  // (the first poll looks). A key typed while the idle loop waits ends the
  // wait and is read then; one typed while it polls is seen within about
  // 30 microseconds.
  static constexpr int kPollsPerLook = 1000;

  int fd_;
  StopFd stop_fd_;
  std::string pending_;
  int polls_since_look_ = kPollsPerLook - 1;
  Clock::time_point last_read_{};
  Clock::time_point last_arrival_{};
  bool input_closed_ = false;
};

class HeadlessKeyboard final : public Keyboard {
 public:
  explicit HeadlessKeyboard(StopFd stop_fd) : stop_fd_(stop_fd) {}

  std::string poll_key() override { return {}; }
  bool wait_for_key_or_readable(int other_fd, std::chrono::milliseconds timeout) override;

  int input_fd() const override { return -1; }
  std::string take_typed_bytes() override;
  void give_back(std::string_view bytes) override { given_back_.insert(0, bytes); }

 private:
  StopFd stop_fd_;
  std::string given_back_;
};

}  // namespace cuedeck
