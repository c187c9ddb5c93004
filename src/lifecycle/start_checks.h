// The two start checks, made before the terminal is touched: the system
// must be one the run can work on, and the run's working memory must be
// there. The first that fails gives its message and exit status.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace cuedeck {

// The system check: the kernel must report its version, with a major
// number of at least 2. Any Linux that runs this program passes; it fails
// only where the kernel cannot say what it is.
constexpr int kLowestSystemMajor = 2;
// The working memory: the texts (up to 32,750 characters each), the file
// buffers and the terminal frames need well under 1 MiB; the rest is room
// for the runtime and the terminal emulation while a command runs.
constexpr std::size_t kWorkingMemoryBytes = std::size_t{8} << 20;

struct StartCheckFailure {
  std::string_view message;      // on standard output, exactly, no line end
  std::string_view explanation;  // for the operator's log
  int exit_status;
};

// system_major: 0 when the system gave no version.
std::optional<StartCheckFailure> first_failed_start_check(
    int system_major, bool working_memory_available);

// The kernel's major version from uname(); 0 when it cannot be read.
int system_major_version();
// Whether the address space the run was started with can give `bytes` more:
// a block of that size is mapped and given back at once, since the heap
// grows on demand. Fails under a tight RLIMIT_AS or with no memory left.
bool working_memory_available(std::size_t bytes = kWorkingMemoryBytes);

// Both checks in their order, on this system.
std::optional<StartCheckFailure> run_start_checks();

}  // namespace cuedeck
