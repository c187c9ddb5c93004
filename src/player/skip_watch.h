// Skips of the service's playing song, answered on a thread of the player
// while it plays: the song named by a request (see dos/service_control.h)
// ends as if it had played out. Only a player of the song in the service's
// play folder listens; any other song cannot be skipped.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "dos/service_control.h"

namespace cuedeck::player {

class SkipWatch {
 public:
  // Listens for skips of the song open as `song_fd` (which must outlive
  // the watch). nullptr with why in *error when it cannot (no thread, the
  // play folder not writable).
  static std::unique_ptr<SkipWatch> start(const std::filesystem::path& play_folder, int song_fd,
                                          std::string* error);
  ~SkipWatch();
  SkipWatch(const SkipWatch&) = delete;
  SkipWatch& operator=(const SkipWatch&) = delete;

  bool skip_requested() const { return skipped_.load(std::memory_order_relaxed); }

 private:
  SkipWatch(dos::SkipListener listener, int song_fd, UniqueFd wake_read, UniqueFd wake_write);
  void run();

  dos::SkipListener listener_;
  const int song_fd_;
  UniqueFd wake_read_;
  UniqueFd wake_write_;
  std::atomic<bool> skipped_{false};
  std::thread thread_;
};

// The service's play folder on this drive, when `song` lies in it.
std::optional<std::filesystem::path> service_play_folder(const std::filesystem::path& song,
                                                         const std::filesystem::path& drive_root);

}  // namespace cuedeck::player
