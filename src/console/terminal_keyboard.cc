// Reading the terminal for the key poll without a system call on every
// poll: with nothing buffered the input is looked at once every
// kPollsPerLook polls (counted, not timed), with part of a key sequence
// buffered at most once a millisecond; the waits sleep in poll(2) on the
// input, the stop descriptor and, for the upload watch, one more.

#include "console/terminal_keyboard.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "console/key_decoder.h"

namespace cuedeck {

namespace {

using namespace std::chrono_literals;

// How often a poll with an unfinished key sequence buffered may look at
// the terminal for the rest of it.
constexpr auto kReadInterval = 1ms;
// An Escape with nothing after it for this long is the Escape key.
constexpr auto kEscapeSettle = 25ms;

int milliseconds_until(std::chrono::steady_clock::duration left) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1'000'000));
}

struct Woken {
  short input_events = 0;
  bool other_readable = false;
};

// poll(2) on the input, the stop descriptor and one other; -1 entries are
// left out.
Woken sleep_on(int input_fd, int stop_fd, int other_fd, int timeout_ms) {
  pollfd fds[3];
  nfds_t count = 0;
  int input_slot = -1;
  int other_slot = -1;
  if (input_fd >= 0) {
    input_slot = static_cast<int>(count);
    fds[count++] = pollfd{input_fd, POLLIN, 0};
  }
  if (stop_fd >= 0) fds[count++] = pollfd{stop_fd, POLLIN, 0};
  if (other_fd >= 0) {
    other_slot = static_cast<int>(count);
    fds[count++] = pollfd{other_fd, POLLIN, 0};
  }
  const int result = ::poll(count ? fds : nullptr, count, timeout_ms);
  Woken woken;
  if (result <= 0) return woken;
  if (input_slot >= 0) woken.input_events = fds[input_slot].revents;
  if (other_slot >= 0) woken.other_readable = (fds[other_slot].revents & POLLIN) != 0;
  return woken;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd, StopFd stop_fd, std::string typed)
    : fd_(fd), stop_fd_(stop_fd), pending_(std::move(typed)) {}

std::string TerminalKeyboard::poll_key() {
  if (pending_.empty()) {
    // Counted, not timed: the idle loop polls 30,000 times a pass, and a
    // clock read on every poll cost more than the poll itself.
    if (++polls_since_look_ < kPollsPerLook) return {};
    polls_since_look_ = 0;
    read_waiting_bytes(Clock::now());
    if (pending_.empty()) return {};
  }
  const auto now = Clock::now();
  if (!key_is_complete(now) && now - last_read_ >= kReadInterval) read_waiting_bytes(now);
  if (pending_.empty()) return {};
  return next_key(now);
}

bool TerminalKeyboard::wait_for_key_or_readable(int other_fd, std::chrono::milliseconds timeout) {
  auto now = Clock::now();
  if (key_is_complete(now)) return false;
  auto left = std::chrono::duration_cast<Clock::duration>(timeout);
  // An unfinished sequence is settled by the time it has waited long enough.
  if (!pending_.empty())
    left = std::min(left, last_arrival_ + kEscapeSettle - now);
  const int input = input_closed_ ? -1 : fd_;
  const Woken woken = sleep_on(input, stop_fd_ ? stop_fd_() : -1, other_fd, milliseconds_until(left));
  now = Clock::now();
  if (woken.input_events & POLLIN) read_waiting_bytes(now);
  if (woken.input_events & (POLLHUP | POLLERR | POLLNVAL)) input_closed_ = true;
  return woken.other_readable;
}

std::string TerminalKeyboard::take_typed_bytes() {
  read_waiting_bytes(Clock::now());
  std::string typed = std::move(pending_);
  pending_.clear();
  return typed;
}

void TerminalKeyboard::give_back(std::string_view bytes) {
  pending_.insert(0, bytes);
  last_arrival_ = Clock::now();
}

std::string TerminalKeyboard::next_key(Clock::time_point now) {
  const auto key = decode_key(pending_, now - last_arrival_ >= kEscapeSettle);
  if (!key) return {};
  pending_.erase(0, key->consumed);
  return key->text;
}

bool TerminalKeyboard::key_is_complete(Clock::time_point now) const {
  return decode_key(pending_, now - last_arrival_ >= kEscapeSettle).has_value();
}

void TerminalKeyboard::read_waiting_bytes(Clock::time_point now) {
  last_read_ = now;
  if (input_closed_) return;
  // FIONREAD first: a read never blocks, whatever the terminal modes are.
  int waiting = 0;
  while (::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0) {
    char buffer[512];
    const auto want = std::min<std::size_t>(sizeof buffer,
                                            static_cast<std::size_t>(waiting));
    const ssize_t got = ::read(fd_, buffer, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    pending_.append(buffer, static_cast<std::size_t>(got));
    last_arrival_ = now;
  }
}

bool HeadlessKeyboard::wait_for_key_or_readable(int other_fd, std::chrono::milliseconds timeout) {
  return sleep_on(-1, stop_fd_ ? stop_fd_() : -1, other_fd, milliseconds_until(timeout)).other_readable;
}

std::string HeadlessKeyboard::take_typed_bytes() {
  std::string bytes = std::move(given_back_);
  given_back_.clear();
  return bytes;
}

}  // namespace cuedeck
