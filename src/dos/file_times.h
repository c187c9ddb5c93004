// File times as the drive layer compares them: nanoseconds since the epoch,
// and the one rule for a file still being written.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdint>

namespace cuedeck::dos {

inline std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline std::int64_t change_time_ns(const struct stat& info) { return nanoseconds_of(info.st_ctim); }
inline std::int64_t modified_time_ns(const struct stat& info) { return nanoseconds_of(info.st_mtim); }

inline std::int64_t clock_ns(clockid_t clock) {
  timespec now;
  ::clock_gettime(clock, &now);
  return nanoseconds_of(now);
}

// The wall clock, as file times count.
inline std::int64_t wall_clock_ns() { return clock_ns(CLOCK_REALTIME); }

// Changed within the settle time, in either direction: a write sets the
// modification time to now, a future time far off was set on purpose. A
// settle time of zero counts no change.
inline bool changed_within(std::int64_t modified_ns, std::chrono::seconds settle_time,
                           std::int64_t now_ns) {
  if (settle_time.count() == 0) return false;
  const std::int64_t settle = std::chrono::nanoseconds(settle_time).count();
  const std::int64_t age = now_ns - modified_ns;
  return age < settle && age > -settle;
}

}  // namespace cuedeck::dos
