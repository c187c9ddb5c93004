// The start checks' order and outcomes, and the working memory check under
// a real address-space limit in a child process.
#include "lifecycle/start_checks.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "lifecycle/exit_status.h"

namespace cuedeck {
namespace {

TEST(StartChecks, SystemCheckComesFirst) {
  const auto failure = first_failed_start_check(1, false);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "Requires DOS 2/3.XX");
  EXPECT_EQ(failure->exit_status, kExitSystemUnusable);
  ASSERT_TRUE(first_failed_start_check(0, true));
  EXPECT_EQ(first_failed_start_check(0, true)->message, "Requires DOS 2/3.XX");
}

TEST(StartChecks, MemoryCheckAfterASystemThatPasses) {
  const auto failure = first_failed_start_check(2, false);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message, "Program too big");
  EXPECT_EQ(failure->exit_status, kExitProgramTooBig);
  EXPECT_FALSE(first_failed_start_check(2, true));
  EXPECT_FALSE(first_failed_start_check(6, true));
}

TEST(StartChecks, ThisSystemPasses) {
  EXPECT_GE(system_major_version(), kLowestSystemMajor);
  EXPECT_TRUE(working_memory_available());
  EXPECT_FALSE(run_start_checks());
}

// The address space in use now, from /proc/self/statm (in pages).
rlim_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs the checks in a child whose address space may grow by `headroom`;
// the child's exit code is 0 when they pass, else the failure's status.
int start_checks_with_headroom(rlim_t headroom) {
  const rlim_t limit = address_space_in_use() + headroom;
  const pid_t child = fork();
  if (child == 0) {
    const rlimit address_space{limit, limit};
    if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(100);
    const auto failure = run_start_checks();
    _exit(failure ? failure->exit_status : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StartChecks, ProgramTooBigUnderATightAddressSpaceLimit) {
  EXPECT_EQ(start_checks_with_headroom(rlim_t{2} << 20), kExitProgramTooBig);
  EXPECT_EQ(start_checks_with_headroom(rlim_t{64} << 20), 0);
}

}  // namespace
}  // namespace cuedeck
