// The watch thread.
#include "web/http/pace_watch.h"

#include <sys/socket.h>

#include <algorithm>

namespace cuedeck::web {
namespace {

// Checks the average pace of the registered uploads from one thread and shuts the reading side of
// those that fall behind. A Watched handle adds its progress to the shared list and later takes it
// out, under the same mutex the thread holds while it checks. The handle must go before the watch
// does, since its destructor uses the watch's list.
constexpr auto kCheckEvery = std::chrono::milliseconds(250);

}  // namespace

PaceWatch::PaceWatch(std::chrono::seconds grace, std::uint64_t minimum_rate)
    : grace_(grace), minimum_rate_(minimum_rate), thread_([this] { run(); }) {}

PaceWatch::~PaceWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool PaceWatch::too_slow(const UploadProgress& progress, std::chrono::steady_clock::time_point now) const {
  const auto elapsed = now - progress.start;
  if (elapsed < grace_) return false;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // With a minimum of 1000, an upload of 15000 bytes after 20 s averages 750 and is too slow.
  return static_cast<double>(progress.bytes.load()) / seconds < static_cast<double>(minimum_rate_);
}

void PaceWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, kCheckEvery);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& upload : uploads_) {
      if (upload->too_slow.load() || !too_slow(*upload, now)) continue;
      // Set before the shutdown, so a reader woken by it already finds the flag.
      upload->too_slow = true;
      if (upload->socket.valid()) ::shutdown(upload->socket.get(), SHUT_RD);
    }
  }
}

PaceWatch::Watched::Watched(PaceWatch& watch, std::shared_ptr<UploadProgress> progress)
    : watch_(watch), progress_(std::move(progress)) {
  std::lock_guard lock(watch_.mutex_);
  watch_.uploads_.push_back(progress_);
}

PaceWatch::Watched::~Watched() {
  std::lock_guard lock(watch_.mutex_);
  std::erase(watch_.uploads_, progress_);
}

}  // namespace cuedeck::web
