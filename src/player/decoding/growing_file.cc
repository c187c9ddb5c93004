// wait_for_more_data() on fstat(2), a read lease and nanosleep(2).
#include "player/decoding/growing_file.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

#include "dos/open_writers.h"
#include "dos/settle_rule.h"

namespace cuedeck::player {
namespace {

std::int64_t nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t wall_clock_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// As the intake judges it: a write sets the modification time to now, and
// a time in the future beyond the settle time was set on purpose.
bool changed_within(const struct stat& info, std::chrono::seconds settle_time) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t age = nanoseconds(now) - nanoseconds(info.st_mtim);
  const std::int64_t settle = std::chrono::nanoseconds(settle_time).count();
  return age < settle && age > -settle;
}

// nanosleep() rather than std::this_thread::sleep_for(), which sleeps on
// through a signal: a stop must not wait out the rest of the poll.
void sleep_one_poll() {
  const auto interval = std::chrono::nanoseconds(kGrowthPollInterval).count();
  const timespec pause{static_cast<time_t>(interval / 1'000'000'000), static_cast<long>(interval % 1'000'000'000)};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

bool wait_for_more_data(int fd, off_t offset, const SettleWait& wait) {
  if (wait.settle_time <= std::chrono::seconds::zero()) return false;
  for (;;) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return false;
    if (info.st_size > offset) return true;
    if (!changed_within(info, wait.settle_time)) return false;
    // As the intake judges it: no writer, and left alone for a moment.
    if (!dos::written_a_moment_ago(nanoseconds(info.st_mtim), wait.settle_time, wall_clock_ns()) &&
        dos::open_writers_of(fd) == dos::OpenWriters::none) {
      return false;
    }
    if (wait.stop_requested && wait.stop_requested()) return false;
    sleep_one_poll();
  }
}

}  // namespace cuedeck::player
