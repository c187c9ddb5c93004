// While a song plays, a thread of the player at the lowest priority
// measures the songs queued behind it, in the order they will play, and
// keeps each result with its file, so that the next song starts at once at
// its level. It looks again whenever the queue folder changes, and stops
// when the player is done: a measurement cut short leaves no record.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace cuedeck::player {

// The queue's songs in the order they will play: the .mp3 files of the
// folder, by recorded arrival (as the service's listing orders them), that
// are the player's own and could carry a record to be believed.
// Cut short when `stop` is set.
std::vector<std::filesystem::path> songs_to_measure(const std::filesystem::path& queue_folder,
                                                   const std::atomic<bool>* stop = nullptr);

class QueueMeasurer {
 public:
  // Measures for `target_lufs`, the loudness the songs will be played at.
  QueueMeasurer(std::filesystem::path queue_folder, double target_lufs);
  // Stops at once, whatever is half measured.
  ~QueueMeasurer();
  QueueMeasurer(const QueueMeasurer&) = delete;
  QueueMeasurer& operator=(const QueueMeasurer&) = delete;

  // Songs measured and recorded so far.
  int measured() const { return measured_.load(); }

 private:
  void run();
  void measure_pass();
  bool wait_for_change();

  std::filesystem::path folder_;
  double target_lufs_;
  std::atomic<bool> stop_{false};
  std::atomic<int> measured_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace cuedeck::player
