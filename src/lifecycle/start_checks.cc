// The order and the outcomes of the start checks.
#include "lifecycle/start_checks.h"

#include "lifecycle/exit_status.h"

namespace cuedeck {

// Decides whether the run may start. The decision takes both answers as plain arguments, so it can
// be tried with made-up systems, while run_start_checks fetches the real ones. An unusable system
// hides a memory failure.
std::optional<StartCheckFailure> first_failed_start_check(
    int system_major, bool working_memory_available) {
  if (system_major < kLowestSystemMajor) {
    return StartCheckFailure{"Requires DOS 2/3.XX",
                             "the kernel reports no usable version",
                             kExitSystemUnusable};
  }
  if (!working_memory_available) {
    return StartCheckFailure{"Program too big",
                             "the address space limit leaves no room for the "
                             "working memory (8 MiB)",
                             kExitProgramTooBig};
  }
  return std::nullopt;
}

std::optional<StartCheckFailure> run_start_checks() {
  const int major = system_major_version();
  // The true is only a filler: the version check returns first, and no memory is mapped.
  if (major < kLowestSystemMajor) return first_failed_start_check(major, true);
  return first_failed_start_check(major, working_memory_available());
}

}  // namespace cuedeck
