// Songs reach the upload folder in the order their uploads finished, even
// when one is converted for a while and another, finished later, needs no
// conversion: each takes a turn when its bytes are all in, and names its
// file in the folder (where its place in the queue is fixed) only once
// every earlier turn has named its own or given up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace cuedeck::web {

class ArrivalTurns {
 public:
  class Turn {
   public:
    Turn(ArrivalTurns& turns, std::uint64_t number) : turns_(&turns), number_(number) {}
    Turn(Turn&& other) noexcept : turns_(other.turns_), number_(other.number_) { other.turns_ = nullptr; }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    Turn& operator=(Turn&&) = delete;
    ~Turn() {
      if (turns_) turns_->end(number_);
    }
    // Until every earlier turn has ended, or `longest` has passed.
    void wait(std::chrono::steady_clock::duration longest) { turns_->wait(number_, longest); }

   private:
    ArrivalTurns* turns_;
    std::uint64_t number_;
  };

  Turn take() {
    std::lock_guard lock(mutex_);
    open_.insert(next_);
    return Turn(*this, next_++);
  }

 private:
  void end(std::uint64_t number) {
    {
      std::lock_guard lock(mutex_);
      open_.erase(number);
    }
    changed_.notify_all();
  }
  void wait(std::uint64_t number, std::chrono::steady_clock::duration longest) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, longest, [&] { return *open_.begin() == number; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::uint64_t> open_;
  std::uint64_t next_ = 0;
};

}  // namespace cuedeck::web
