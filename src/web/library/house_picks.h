// Never silent: once the queue has been empty, with nothing playing, for
// the set time, one song of the host's library is added, the one played
// (or added) longest ago, ties shuffled; it is the house's pick, shown as
// such, and it gives way to any guest's song that arrives while it waits.
// A thread of its own looks once a second.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "web/guests/guest_book.h"

namespace cuedeck::web {

// The guest the house's picks are added as: no cookie can name it.
inline const GuestId kHouseGuest = "house";

class HousePicks {
 public:
  // `is_silent`: the queue is empty and nothing plays; `add_one`: adds
  // the house's pick.
  HousePicks(std::chrono::seconds wait, std::function<bool()> is_silent, std::function<void()> add_one)
      : wait_(wait), is_silent_(std::move(is_silent)), add_one_(std::move(add_one)), thread_([this] { run(); }) {}
  HousePicks(const HousePicks&) = delete;
  HousePicks& operator=(const HousePicks&) = delete;
  ~HousePicks() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    using Clock = std::chrono::steady_clock;
    bool silent = false;
    Clock::time_point silent_since{};
    std::unique_lock lock(mutex_);
    while (!stop_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
      lock.unlock();
      if (!is_silent_()) {
        silent = false;
      } else if (!silent) {
        silent = true;
        silent_since = Clock::now();
      } else if (Clock::now() - silent_since >= wait_) {
        add_one_();
        silent = false;
      }
      lock.lock();
    }
  }

  std::chrono::seconds wait_;
  std::function<bool()> is_silent_;
  std::function<void()> add_one_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace cuedeck::web
