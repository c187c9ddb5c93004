// The filter with libseccomp: everything not listed stays allowed, so the
// decoder's ordinary work (read, write, mmap, brk) is untouched.
#include "web/convert/decode_sandbox.h"

#include <errno.h>
#include <seccomp.h>

#include <memory>

namespace cuedeck::web {
namespace {

struct FilterDeleter {
  void operator()(void* filter) const { seccomp_release(filter); }
};

// Refused with EPERM: the network, new files, programs and processes.
constexpr int kRefused[] = {
    SCMP_SYS(socket),   SCMP_SYS(socketpair), SCMP_SYS(connect), SCMP_SYS(bind),    SCMP_SYS(listen),
    SCMP_SYS(accept),   SCMP_SYS(accept4),    SCMP_SYS(open),    SCMP_SYS(openat),  SCMP_SYS(openat2),
    SCMP_SYS(creat),    SCMP_SYS(execve),     SCMP_SYS(execveat), SCMP_SYS(fork),   SCMP_SYS(vfork),
    SCMP_SYS(clone),    SCMP_SYS(clone3),     SCMP_SYS(ptrace),  SCMP_SYS(unlink),  SCMP_SYS(unlinkat),
    SCMP_SYS(rename),   SCMP_SYS(renameat),   SCMP_SYS(renameat2), SCMP_SYS(mkdir), SCMP_SYS(mkdirat),
    SCMP_SYS(symlink),  SCMP_SYS(symlinkat),  SCMP_SYS(link),    SCMP_SYS(linkat),  SCMP_SYS(kill),
    SCMP_SYS(tgkill),   SCMP_SYS(setrlimit),  SCMP_SYS(prlimit64),
};

}  // namespace

bool confine_decoder(std::string* error) {
  std::unique_ptr<void, FilterDeleter> filter(seccomp_init(SCMP_ACT_ALLOW));
  if (!filter) {
    *error = "cannot make the seccomp filter";
    return false;
  }
  for (int call : kRefused) {
    if (seccomp_rule_add(filter.get(), SCMP_ACT_ERRNO(EPERM), call, 0) != 0) {
      *error = "cannot add a seccomp rule";
      return false;
    }
  }
  // No new privileges (libseccomp's default) comes with the filter.
  if (seccomp_load(filter.get()) != 0) {
    *error = "cannot load the seccomp filter";
    return false;
  }
  return true;
}

}  // namespace cuedeck::web
