#include "player/skip_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "dos/drive.h"
#include "words/service_paths.h"

namespace cuedeck::player {

namespace fs = std::filesystem;

std::unique_ptr<SkipWatch> SkipWatch::start(const fs::path& play_folder, int song_fd, std::string* error) {
  auto listener = dos::SkipListener::listen(play_folder, error);
  if (!listener) return nullptr;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    if (error) *error = std::string("no pipe: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<SkipWatch> watch(new SkipWatch(std::move(*listener), song_fd, UniqueFd(wake[0]), UniqueFd(wake[1])));
  // The stop signals are the main thread's: its blocking calls must be the
  // ones they cut short.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  try {
    watch->thread_ = std::thread([raw = watch.get()] { raw->run(); });
  } catch (const std::system_error& failure) {
    if (error) *error = std::string("no thread: ") + failure.what();
    watch.reset();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return watch;
}

SkipWatch::SkipWatch(dos::SkipListener listener, int song_fd, UniqueFd wake_read, UniqueFd wake_write)
    : listener_(std::move(listener)),
      song_fd_(song_fd),
      wake_read_(std::move(wake_read)),
      wake_write_(std::move(wake_write)) {}

SkipWatch::~SkipWatch() {
  wake_write_.reset();  // the thread sees its end of the pipe hang up
  if (thread_.joinable()) thread_.join();
}

void SkipWatch::run() {
  for (;;) {
    pollfd waits[2] = {{listener_.fd(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & POLLIN) != 0 && listener_.answer_one(dos::identity_of_file(song_fd_))) {
      skipped_.store(true, std::memory_order_relaxed);
    }
  }
}

std::optional<fs::path> service_play_folder(const fs::path& song, const fs::path& drive_root) {
  const auto play_folder = dos::Drive(drive_root).find(paths::kPlayFolder);
  if (!play_folder) return std::nullopt;
  std::error_code failure;
  const fs::path folder = fs::canonical(song.parent_path(), failure);
  if (failure || folder != fs::canonical(*play_folder, failure) || failure) return std::nullopt;
  return *play_folder;
}

}  // namespace cuedeck::player
