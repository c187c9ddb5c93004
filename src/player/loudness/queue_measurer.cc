// QueueMeasurer: the thread, its priority and its passes over the folder.
#include "player/loudness/queue_measurer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "base/unique_fd.h"
#include "dos/directory_stream.h"
#include "dos/folder_listing.h"
#include "dos/move_by_copy.h"
#include "player/loudness/record.h"
#include "player/loudness/song_level.h"

namespace cuedeck::player {
namespace {

namespace fs = std::filesystem;

// How often an unchanged queue folder is looked at again.
constexpr auto kFolderPoll = std::chrono::milliseconds(500);

// Only this thread: the song playing, decoded on the main thread, and
// everything else on the machine go first. Nice 19 rather than SCHED_IDLE,
// so that on a machine kept busy the queue is still measured, slowly.
void lower_own_priority() {
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  constexpr int kIoprioWhoProcess = 1, kIoprioClassIdle = 3, kIoprioClassShift = 13;
  ::syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, kIoprioClassIdle << kIoprioClassShift);
}

std::int64_t folder_change_ns(const fs::path& folder) {
  struct stat info;
  if (::stat(folder.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

std::vector<fs::path> songs_to_measure(const fs::path& queue_folder, const std::atomic<bool>* stop) {
  struct stat folder_info;
  if (::stat(queue_folder.c_str(), &folder_info) != 0) return {};
  std::vector<std::pair<std::int64_t, fs::path>> songs;
  dos::DirectoryStream dir(queue_folder);
  if (!dir.is_open()) return {};
  while (const dirent* item = dir.next()) {
    // A long queue must not keep the player from returning on time.
    if (stop && stop->load(std::memory_order_relaxed)) return {};
    if (!dos::is_song_host_name(item->d_name)) continue;
    const fs::path path = queue_folder / item->d_name;
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !record_can_be_believed(info, folder_info)) continue;
    songs.emplace_back(dos::arrival_of(path, info, false), path);
  }
  std::sort(songs.begin(), songs.end());
  std::vector<fs::path> paths;
  for (auto& song : songs) paths.push_back(std::move(song.second));
  return paths;
}

// Measuring ahead is a saving, never a need: without a thread (a tight
// address-space limit) the songs are measured when their turn comes.
QueueMeasurer::QueueMeasurer(fs::path queue_folder, double target_lufs)
    : folder_(std::move(queue_folder)), target_lufs_(target_lufs) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
  }
}

QueueMeasurer::~QueueMeasurer() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Memory that runs out here ends the measuring ahead, not the song.
void QueueMeasurer::run() {
  lower_own_priority();
  try {
    do {
      measure_pass();
    } while (wait_for_change());
  } catch (const std::exception&) {
  }
}

// False when it is time to stop.
bool QueueMeasurer::wait_for_change() {
  const std::int64_t seen = folder_change_ns(folder_);
  std::unique_lock lock(mutex_);
  while (!stop_) {
    wake_.wait_for(lock, kFolderPoll);
    if (!stop_ && folder_change_ns(folder_) != seen) return true;
  }
  return false;
}

void QueueMeasurer::measure_pass() {
  for (const fs::path& song : songs_to_measure(folder_, &stop_)) {
    if (stop_) return;
    const UniqueFd fd(::open(song.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid() || record_for_target(fd.get(), song, target_lufs_)) continue;
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // Recording the result changes the file's change time, by which a song
    // without a recorded arrival would queue: its arrival is kept first.
    if (::lgetxattr(song.c_str(), dos::kArrivalAttribute, nullptr, 0) < 0) {
      dos::record_arrival(song, dos::arrival_of(song, info, false));
    }
    if (measure_and_record(fd.get(), 1, target_lufs_, [this] { return stop_.load(std::memory_order_relaxed); })) ++measured_;
  }
}

}  // namespace cuedeck::player
