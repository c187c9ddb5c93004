// The system's answers for the start checks: the kernel version and a trial
// mapping of the working memory.
#include <sys/mman.h>
#include <sys/utsname.h>

#include <cctype>

#include "lifecycle/start_checks.h"

namespace cuedeck {

int system_major_version() {
  utsname names{};
  if (uname(&names) != 0) return 0;
  int major = 0;
  const char* digit = names.release;
  if (!std::isdigit(static_cast<unsigned char>(*digit))) return 0;
  for (; std::isdigit(static_cast<unsigned char>(*digit)) && major < 1000; ++digit) {
    major = major * 10 + (*digit - '0');
  }
  return major;
}

bool working_memory_available(std::size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return false;
  munmap(block, bytes);
  return true;
}

}  // namespace cuedeck
