// Cuts off uploads that trickle. The library reads a request's body in
// the handler's own thread and hands the form's parts over only once
// their headers are whole, so a client sending a byte a second is never
// seen from there; a watch thread looks at every upload's pace instead and,
// when one is too slow, shuts the reading side of its socket: the read
// fails at once, and the handler still writes its 408 answer (see
// httplib_workarounds.h for how the socket is found and the answer written).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck::web {

// One upload's progress, shared with the watch.
struct UploadProgress {
  std::atomic<std::uint64_t> bytes{0};
  std::atomic<bool> too_slow{false};
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  UniqueFd socket;  // a duplicate, so it stays this connection's socket
};

class PaceWatch {
 public:
  // Too slow: below `minimum_rate` bytes a second on average once
  // `grace` has passed.
  PaceWatch(std::chrono::seconds grace, std::uint64_t minimum_rate);
  PaceWatch(const PaceWatch&) = delete;
  PaceWatch& operator=(const PaceWatch&) = delete;
  ~PaceWatch();

  // Watches an upload until the returned handle goes away.
  class Watched {
   public:
    Watched(PaceWatch& watch, std::shared_ptr<UploadProgress> progress);
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    ~Watched();
    UploadProgress& progress() { return *progress_; }

   private:
    PaceWatch& watch_;
    std::shared_ptr<UploadProgress> progress_;
  };

  bool too_slow(const UploadProgress& progress, std::chrono::steady_clock::time_point now) const;

 private:
  void run();

  const std::chrono::seconds grace_;
  const std::uint64_t minimum_rate_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::shared_ptr<UploadProgress>> uploads_;
  std::thread thread_;
};

}  // namespace cuedeck::web
