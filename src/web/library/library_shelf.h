// The host's library kept current: the index and the folders it covers,
// a first scan at start that reads only what changed since the index was
// last written (by path, size, modification time and inode), inotify on
// every folder for songs that come and go, and a periodic rescan for what
// inotify misses (a folder past the watch limit, a network mount). The
// folders are only read. One thread of its own does all the scanning;
// others reach the index through with_index(), one at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "web/library/library_index.h"

namespace cuedeck::web {

struct ScanCount {
  int read = 0;     // new or changed, read again
  int kept = 0;     // unchanged
  int removed = 0;  // gone from the folders
};

class LibraryShelf {
 public:
  LibraryShelf(std::vector<std::filesystem::path> folders, std::unique_ptr<LibraryIndex> index,
               std::chrono::seconds period = std::chrono::minutes(10));
  LibraryShelf(const LibraryShelf&) = delete;
  LibraryShelf& operator=(const LibraryShelf&) = delete;
  ~LibraryShelf();

  // Starts the thread: the first scan, then the watch.
  void start();
  // One scan now, on the caller's thread.
  ScanCount rescan();
  // Whether the first scan has ended.
  bool ready() const { return ready_; }

  template <typename F>
  auto with_index(F&& f) {
    std::lock_guard lock(mutex_);
    return f(*index_);
  }

 private:
  void watch();
  // Drains inotify; true when anything came.
  bool drain_events();

  std::vector<std::filesystem::path> folders_;
  std::mutex mutex_;  // the index
  std::unique_ptr<LibraryIndex> index_;
  std::chrono::seconds period_;
  std::mutex scanning_;  // one scan at a time
  UniqueFd inotify_;
  UniqueFd wake_;  // an eventfd that ends the thread
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

}  // namespace cuedeck::web
