// The settle rule on the file's modification time and a read lease.
#include "dos/settle_rule.h"

#include <algorithm>

#include "dos/file_times.h"
#include "dos/open_writers.h"

namespace cuedeck::dos {

// Judges, from a file's modification time and where needed from open_writers, whether it is still
// being written. The listing and move verdicts both try the moment test first and ask about
// writers only when that has not already said yes.
bool written_a_moment_ago(std::int64_t modified_ns, std::chrono::seconds settle_time, std::int64_t now_ns) {
  if (settle_time.count() == 0) return false;
  const std::int64_t settle = std::chrono::nanoseconds(settle_time).count();
  const std::int64_t moment = std::min<std::int64_t>(std::chrono::nanoseconds(kSettleMoment).count(), settle);
  const std::int64_t age = now_ns - modified_ns;
  // With a 2 s settle time, ages above -2 s and under 100 ms count; a time 2 s or more ahead of
  // the clock does not.
  return age < moment && age > -settle;
}

bool listed_as_still_written(const std::filesystem::path& file, std::int64_t modified_ns,
                             std::chrono::seconds settle_time, std::int64_t now_ns) {
  if (!changed_within(modified_ns, settle_time, now_ns)) return false;
  if (written_a_moment_ago(modified_ns, settle_time, now_ns)) return true;
  return open_writers(file) != OpenWriters::none;
}

bool still_being_written_now(const std::filesystem::path& file, std::int64_t modified_ns,
                             std::chrono::seconds settle_time, std::int64_t now_ns) {
  if (settle_time.count() == 0) return false;
  if (written_a_moment_ago(modified_ns, settle_time, now_ns)) return true;
  switch (open_writers(file)) {
    case OpenWriters::none:
      return false;
    case OpenWriters::some:
      return true;
    case OpenWriters::unknown:
      break;
  }
  // Reached only when the writers are unknown, so the clock decides alone.
  return changed_within(modified_ns, settle_time, now_ns);
}

}  // namespace cuedeck::dos
