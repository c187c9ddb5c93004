// The server's connections run on a fixed number of worker threads. A new
// connection waits until a worker is free, and while it waits the server
// accepts no other, so the kernel's listen queue holds the rest: the
// number of connections the server holds stays bounded however many
// clients come, and one slow client holds only one worker.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace cuedeck::web {

class BoundedWorkers : public httplib::TaskQueue {
 public:
  explicit BoundedWorkers(std::size_t workers);
  ~BoundedWorkers() override;

  void enqueue(std::function<void()> connection) override;
  void shutdown() override;

 private:
  void work();

  const std::size_t workers_;
  std::mutex mutex_;
  std::condition_variable ready_;   // a connection waits, or shutting down
  std::condition_variable room_;    // a worker is free
  std::deque<std::function<void()>> waiting_;
  std::size_t busy_ = 0;
  bool shutting_down_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace cuedeck::web
