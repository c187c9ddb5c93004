// posix_spawn keeps the start lean (the child is cloned without copying
// the service's memory) and a pidfd tells the poll loop when it has ended.
#include "host/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "base/failure_map.h"
#include "base/run_time_error.h"

namespace cuedeck {
namespace {

// Through syscall(): this C library's header does not declare it for C++.
int open_exit_fd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  pointers.reserve(strings.size() + 1);
  for (const std::string& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

int start_error_number(int error, const std::string& program) {
  if (error == ENOTDIR) return 76;
  if (error == ENOENT) {
    std::filesystem::path folder = std::filesystem::path(program).parent_path();
    std::error_code ignored;
    bool folder_exists =
        folder.empty() || std::filesystem::is_directory(folder, ignored);
    return folder_exists ? 53 : 76;
  }
  return error_from_errno(error);
}

namespace {

// RAII for the spawn attributes and file actions.
struct SpawnSetup {
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
};

}  // namespace

ChildProcess::ChildProcess(const std::string& program,
                           const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment,
                           const std::string& terminal_path) {
  SpawnSetup setup;
  // A session of its own: the terminal becomes its controlling terminal
  // when it opens it, Ctrl-C reaches its group and not the service, and
  // the whole group can be ended at once.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF |
                               POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_addopen(&setup.actions, 0, terminal_path.c_str(),
                                   O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, 0, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, 0, 2);

  std::vector<std::string> argv_strings{program};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = c_strings(argv_strings);
  std::vector<char*> envp = c_strings(environment);

  pid_t pid = -1;
  int error = ::posix_spawn(&pid, program.c_str(), &setup.actions,
                            &setup.attributes, argv.data(), envp.data());
  if (error != 0) raise_run_time_error(start_error_number(error, program), program);
  pid_ = pid;
  exit_fd_ = UniqueFd(open_exit_fd(pid_));
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) end_group(std::chrono::milliseconds(0));
}

void ChildProcess::reap() {
  if (pid_ <= 0 || reaped_) return;
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

bool ChildProcess::try_reap() {
  if (pid_ <= 0 || reaped_) return reaped_;
  pid_t done;
  while ((done = ::waitpid(pid_, &wait_status_, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_ || done < 0) reaped_ = true;
  return reaped_;
}

bool ChildProcess::group_alive() const {
  return pid_ > 0 && ::kill(-pid_, 0) == 0;
}

void ChildProcess::end_group(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (group_alive() && std::chrono::steady_clock::now() < deadline) {
    if (!reaped_ && exit_fd_.valid()) {
      pollfd p{exit_fd_.get(), POLLIN, 0};
      if (::poll(&p, 1, 5) > 0) reap();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  if (group_alive()) ::kill(-pid_, SIGKILL);
  reap();
}

}  // namespace cuedeck
