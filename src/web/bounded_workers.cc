// The fixed worker pool with a blocking enqueue.
#include "web/bounded_workers.h"

namespace cuedeck::web {

// Runs connections on threads started once, in the constructor. enqueue blocks its caller until
// running and waiting connections together are fewer than the workers, then hands the new one over
// through waiting_. work takes it, runs it and signals the freed place; mutex_ guards the queue,
// busy_ and shutting_down_.
BoundedWorkers::BoundedWorkers(std::size_t workers) : workers_(workers) {
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

BoundedWorkers::~BoundedWorkers() { shutdown(); }

void BoundedWorkers::enqueue(std::function<void()> connection) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return busy_ + waiting_.size() < workers_ || shutting_down_; });
  waiting_.push_back(std::move(connection));
  ready_.notify_one();
}

void BoundedWorkers::shutdown() {
  {
    std::lock_guard lock(mutex_);
    // A repeated call, such as the destructor's after an explicit shutdown, finds the threads
    // already joined.
    if (shutting_down_ && threads_.empty()) return;
    shutting_down_ = true;
  }
  ready_.notify_all();
  room_.notify_all();
  for (auto& thread : threads_) thread.join();
  threads_.clear();
}

void BoundedWorkers::work() {
  for (;;) {
    std::function<void()> connection;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return !waiting_.empty() || shutting_down_; });
      // Connections already accepted are served even while shutting down:
      // each closes its socket when it ends.
      if (waiting_.empty()) return;
      connection = std::move(waiting_.front());
      waiting_.pop_front();
      ++busy_;
    }
    // Runs without the lock, or the workers would serve one connection at a time.
    connection();
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    room_.notify_one();
  }
}

}  // namespace cuedeck::web
