// inotify(7) on the upload folder, IN_CLOSE_WRITE and IN_MOVED_TO: a song
// is told when its writer closes it or it is renamed in, and each one
// told sets the time its settle moment is up, from its modification time.
// At most two times are kept, the earliest of each kind, so a flood of
// uploads costs no memory: every pass that one ends takes all that have
// settled by then.
#include "host/upload_watch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "dos/file_times.h"
#include "dos/folder_listing.h"
#include "dos/open_writers.h"
#include "dos/settle_rule.h"

namespace cuedeck {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::uint32_t kTold = IN_CLOSE_WRITE | IN_MOVED_TO;
// The steady and the wall clock are read apart: a wake a little late, so
// that the intake never finds the song a hair short of its moment.
constexpr milliseconds kMargin{5};

// What is left of `span` since the file's modification time, from 0 (past
// already) to all of it (a time ahead of the clock).
nanoseconds left_of(nanoseconds span, std::int64_t modified_ns) {
  const std::int64_t age = dos::wall_clock_ns() - modified_ns;
  if (age < 0) return span;
  return std::clamp(span - nanoseconds(age), nanoseconds(0), span);
}

void keep_earliest(std::optional<std::chrono::steady_clock::time_point>& kept,
                   std::chrono::steady_clock::time_point at) {
  if (!kept || at < *kept) kept = at;
}

}  // namespace

InotifyUploadWatch::InotifyUploadWatch(Keyboard& keys, UploadWatchOptions options)
    : keys_(keys), options_(std::move(options)) {
  if (!options_.use_inotify || options_.folder.empty()) return;
  inotify_ = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!inotify_.valid()) return;
  if (::inotify_add_watch(inotify_.get(), options_.folder.c_str(), kTold | IN_MOVE_SELF | IN_ONLYDIR) < 0) stop_watching();
}

std::chrono::milliseconds InotifyUploadWatch::idle_pass_length() {
  return watching() ? options_.told_pass_length : kTimedIdlePass;
}

bool InotifyUploadWatch::wait_for_key_or_upload(milliseconds timeout) {
  if (!watching()) {
    keys_.wait_for_key(timeout);
    return false;
  }
  const auto until = Clock::now() + timeout;
  for (;;) {
    take_events();
    const auto now = Clock::now();
    if (take_due(now)) return true;
    if (now >= until || !watching()) return false;
    const auto wait = std::chrono::ceil<milliseconds>(next_wake(until) - now);
    // A key, a stop or the time: a time that was a settle moment's is due.
    if (!keys_.wait_for_key_or_readable(inotify_.get(), wait)) return take_due(Clock::now());
  }
}

void InotifyUploadWatch::let_landing_uploads_settle() {
  if (!watching()) return;
  take_events();
  // At most one moment: the earliest told decides, and the intake that
  // follows takes every one settled by then.
  if (moment_up_ && *moment_up_ > Clock::now()) std::this_thread::sleep_until(*moment_up_);
  moment_up_.reset();
}

void InotifyUploadWatch::take_events() {
  alignas(inotify_event) char buffer[4096];
  while (watching()) {
    const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        keep_earliest(moment_up_, Clock::now() + dos::kSettleMoment);
        keep_earliest(settle_time_up_, Clock::now() + options_.settle_time);
      } else if (event->mask & (IN_IGNORED | IN_MOVE_SELF)) {
        // The folder is gone, renamed or unmounted: the timer finds what
        // comes to the upload folder now.
        stop_watching();
        return;
      } else if ((event->mask & kTold) && event->len > 0 && dos::is_song_host_name(event->name)) {
        landed(event->name);
      }
    }
  }
}

void InotifyUploadWatch::landed(const char* name) {
  struct stat info;
  const std::filesystem::path path = options_.folder / name;
  if (::lstat(path.c_str(), &info) != 0) return;
  const std::int64_t modified = dos::modified_time_ns(info);
  const auto now = Clock::now();
  const nanoseconds moment = std::min<nanoseconds>(dos::kSettleMoment, options_.settle_time);
  keep_earliest(moment_up_, now + left_of(moment, modified) + kMargin);
  // Where no lease can tell, only the whole settle time does.
  if (!S_ISREG(info.st_mode) || dos::open_writers(path) != dos::OpenWriters::unknown) return;
  keep_earliest(settle_time_up_, now + left_of(options_.settle_time, modified) + kMargin);
}

void InotifyUploadWatch::stop_watching() {
  inotify_.reset();
  moment_up_.reset();
  settle_time_up_.reset();
}

bool InotifyUploadWatch::take_due(Clock::time_point now) {
  bool due = false;
  if (moment_up_ && *moment_up_ <= now) {
    moment_up_.reset();
    due = true;
  }
  if (settle_time_up_ && *settle_time_up_ <= now) {
    settle_time_up_.reset();
    due = true;
  }
  return due;
}

InotifyUploadWatch::Clock::time_point InotifyUploadWatch::next_wake(Clock::time_point until) const {
  Clock::time_point wake = until;
  if (moment_up_) wake = std::min(wake, *moment_up_);
  if (settle_time_up_) wake = std::min(wake, *settle_time_up_);
  return wake;
}

}  // namespace cuedeck
