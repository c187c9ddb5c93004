// posix_spawn with its own session, so the service can never open the
// terminal the tests were started from.
#include "service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

namespace cuedeck::crash {
namespace {

int status_from(int wait_status) {
  // Follows the shell's convention: exit(3) gives 3 and death by SIGKILL (9) gives 137. An exit
  // with status 137 would look the same.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

// posix_spawn's attribute and file action sets, released on every way out.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  // A copy would destroy the same attribute and action sets a second time.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& environment,
                               const std::string& working_directory, const std::string& output_log) {
  std::vector<char*> envp;
  // The pointers borrow from environment, which outlives the spawn call. The list must end in a
  // null pointer.
  for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  SpawnSetup setup;
  // Without its flag each attribute set below would be ignored.
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  sigset_t none;
  sigemptyset(&none);
  // A signal mask is inherited through exec, so a signal blocked here would otherwise stay blocked
  // in the service.
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  // Ignored signals stay ignored through exec, so these go back to their default action.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&stop_signals, signal_number);
  posix_spawnattr_setsigdefault(&setup.attributes, &stop_signals);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, output_log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  // File actions run in the order they were added: 1 must be open before 2 copies it, and a
  // relative log path is resolved before the change of directory.
  posix_spawn_file_actions_adddup2(&setup.actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&setup.actions, working_directory.c_str());
  if (posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv, envp.data()) != 0) {
    // After a failed spawn the pid isn't to be relied on; -1 makes started() false and keeps the
    // destructor from signalling anything.
    pid_ = -1;
  }
}

ServiceProcess::~ServiceProcess() {
  // Once status_ is set the process has been reaped and its number may belong to another, so it
  // must not be signalled.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait_exit(std::chrono::seconds(10));
  }
}

std::optional<int> ServiceProcess::poll_exit() {
  if (status_ || pid_ <= 0) return status_;
  int wait_status = 0;
  // waitpid gives 0 while the child still runs. A stored status prevents a second wait on a reaped
  // pid.
  if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) status_ = status_from(wait_status);
  return status_;
}

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polling comes before the clock is read, so even a zero timeout collects a process that has
  // already ended.
  while (!poll_exit()) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

}  // namespace cuedeck::crash
