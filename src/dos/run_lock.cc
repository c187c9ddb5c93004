// The run lock and its test: an open file description lock on the service
// root's `.cuedeck-run`. Such a lock belongs to the open file, not to the
// process, so no other open or close of the file in the service lets it go,
// and it goes with the service's last descriptor of it, however the service
// ends (a kill, a crash); the file is opened close-on-exec, so no command
// or player keeps it held after the service.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>

#include "dos/drive.h"
#include "base/read_at.h"
#include "dos/service_control.h"
#include "words/service_paths.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;

// The whole file, written: the one kind that conflicts with every other.
struct flock whole_file(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = 0;
  return lock;
}

std::optional<fs::path> lock_file(const fs::path& drive_root) {
  const auto root = Drive(drive_root).find(paths::kServiceRoot);
  if (!root) return std::nullopt;
  return *root / kRunLockName;
}

// The process id the holder wrote, or 0.
long written_holder(int fd) {
  const auto text = read_at(fd, 0, 24);
  if (!text || text->empty()) return 0;
  const char* const begin = text->data();
  long holder = 0;
  const auto [end, failure] = std::from_chars(begin, begin + text->size(), holder);
  return failure == std::errc() && end != begin && end != begin + text->size() && *end == '\n' ? holder : 0;
}

void write_holder(int fd) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) != 0) return;
  // Only a help for the operator's line: a short write is harmless.
  [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

RunState service_run_state(const fs::path& drive_root, std::string* error) {
  const auto file = lock_file(drive_root);
  // No service root: no service can run on this drive.
  if (!file) return RunState::not_running;
  const UniqueFd fd(::open(file->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    // Every service makes the file at its start and leaves it behind.
    if (errno == ENOENT) return RunState::not_running;
    if (error) *error = file->string() + ": " + std::strerror(errno);
    return RunState::unknown;
  }
  struct flock probe = whole_file(F_WRLCK);
  if (::fcntl(fd.get(), F_OFD_GETLK, &probe) != 0) {
    if (error) *error = file->string() + ": cannot test its lock: " + std::strerror(errno);
    return RunState::unknown;
  }
  return probe.l_type == F_UNLCK ? RunState::not_running : RunState::running;
}

RunLock RunLock::take(const fs::path& drive_root) {
  RunLock lock;
  const auto file = lock_file(drive_root);
  if (!file) {
    lock.why_ = "the service root is missing";
    return lock;
  }
  lock.file_ = *file;
  lock.fd_ = UniqueFd(::open(file->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY,
                             S_IRUSR | S_IWUSR));
  if (!lock.fd_.valid()) {
    lock.why_ = std::strerror(errno);
    return lock;
  }
  struct flock whole = whole_file(F_WRLCK);
  if (::fcntl(lock.fd_.get(), F_OFD_SETLK, &whole) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      lock.outcome_ = Outcome::held_elsewhere;
      lock.holder_ = written_holder(lock.fd_.get());
    } else {
      lock.why_ = std::string("cannot lock it: ") + std::strerror(errno);
    }
    lock.fd_.reset();
    return lock;
  }
  write_holder(lock.fd_.get());
  lock.outcome_ = Outcome::taken;
  return lock;
}

}  // namespace cuedeck::dos
