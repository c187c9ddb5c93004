// fork (or forkpty) and exec; between the two only async-signal-safe calls,
// on argument and environment arrays made before the fork.
#include "support/child_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

// The exec gets this array when a ChildStart gives no environment, so the child then inherits what
// the tests have set.
extern char** environ;

namespace cuedeck::testing {
namespace {

// Builds the null-ended array exec wants. The pointers lead into the given strings, which must
// outlive the array and stay unchanged. An empty list gives just the null, so an empty environment
// stays empty instead of becoming the tests' own.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// What the child is to become, all made before the fork.
struct ChildPlan {
  const ChildStart& start;
  std::vector<char*> argv;
  char** envp;
  int streams[3];  // the descriptor for 0, 1 and 2; -1: leave as it is
};

// An exec resets caught signals but keeps ignored ones and the signal mask, so both are put back
// here, before it.
void restore_default_signals() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::signal(signal_number, SIG_DFL);
}

// Copies above 2 first, so a source that is itself 0, 1 or 2 survives the
// dup2 of another.
void place_streams(const int (&streams)[3]) {
  int copies[3];
  for (int target = 0; target < 3; ++target) {
    // With stdout from 2 and stderr from 1, the copies might be 3 and 4; then 3 goes to 1 and 4 to
    // 2, a true swap. The copies close at the exec, while dup2 leaves its targets open across it.
    copies[target] = streams[target] < 0 ? -1 : ::fcntl(streams[target], F_DUPFD_CLOEXEC, 3);
  }
  for (int target = 0; target < 3; ++target) {
    if (copies[target] >= 0 && ::dup2(copies[target], target) < 0) ::_exit(126);
  }
}

// Runs in the forked child and leaves only by exec or _exit, which neither flushes stdio buffers
// copied from the tests nor runs their exit handlers.
[[noreturn]] void become_program(const ChildPlan& plan) {
  const ChildStart& start = plan.start;
  // forkpty has already made the child a session leader, for which setpgid and setsid would both
  // fail, so a terminal skips them.
  if (start.group == ChildGroup::kOwnGroup && !start.terminal) ::setpgid(0, 0);
  if (start.group == ChildGroup::kOwnSession && !start.terminal) ::setsid();
  if (start.default_signals) restore_default_signals();
  place_streams(plan.streams);
  if (!start.working_directory.empty() && ::chdir(start.working_directory.c_str()) != 0) ::_exit(126);
  if (start.address_space_limit) {
    // Soft and hard limit are equal, so an unprivileged program cannot raise its limit again.
    const rlimit limit{*start.address_space_limit, *start.address_space_limit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
  }
  // The search for a bare name uses the PATH of this process, not the one in plan.envp.
  if (std::strchr(plan.argv[0], '/') != nullptr) {
    ::execve(plan.argv[0], plan.argv.data(), plan.envp);
  } else {
    ::execvpe(plan.argv[0], plan.argv.data(), plan.envp);
  }
  ::_exit(127);
}

int stream_or(int fd, int fallback) { return fd >= 0 ? fd : fallback; }

}  // namespace

// Takes the status of an ended child only: exit 3 gives 3, and death by SIGTERM (15) gives 143.
int shell_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

UniqueFd append_to(const std::filesystem::path& path) {
  // With O_APPEND every write goes to the current end, so several descriptors on one file do not
  // overwrite each other.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!fd.valid()) throw std::runtime_error("cannot open " + path.string() + ": " + std::strerror(errno));
  return fd;
}

ChildProgram::ChildProgram(const ChildStart& start) {
  if (start.argv.empty()) throw std::invalid_argument("a child program needs a name");
  start_child(start);
}

void ChildProgram::start_child(const ChildStart& start) {
  const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null.valid()) throw std::runtime_error("cannot open /dev/null");
  // With a terminal, streams not given stay on it.
  const int fallback = start.terminal ? -1 : null.get();
  int pipe_ends[2] = {-1, -1};
  if (start.capture_stdout && ::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  const UniqueFd pipe_in(pipe_ends[1]);
  stdout_ = UniqueFd(pipe_ends[0]);
  grace_at_end_ = start.grace_at_end;
  std::vector<char*> envp = start.environment ? c_strings(*start.environment) : std::vector<char*>{};
  ChildPlan plan{start, c_strings(start.argv), start.environment ? envp.data() : environ,
                 {stream_or(start.stdin_fd, fallback), stream_or(start.capture_stdout ? pipe_in.get() : start.stdout_fd, fallback),
                  stream_or(start.stderr_fd, fallback)}};
  if (start.terminal) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(start.terminal->rows);
    size.ws_col = static_cast<unsigned short>(start.terminal->columns);
    int master = -1;
    pid_ = ::forkpty(&master, nullptr, nullptr, &size);
    if (pid_ == 0) become_program(plan);
    if (pid_ > 0) terminal_ = UniqueFd(master);
  } else {
    pid_ = ::fork();
    if (pid_ == 0) become_program(plan);
  }
  if (pid_ < 0) throw std::runtime_error(std::string("cannot start a child: ") + std::strerror(errno));
  own_group_ = start.terminal || start.group != ChildGroup::kTests;
  // Also here, so that a signal to the group right after the start finds it.
  if (start.group == ChildGroup::kOwnGroup && !start.terminal) ::setpgid(pid_, pid_);
}

ChildProgram::~ChildProgram() {
  if (!running()) return;
  if (grace_at_end_) {
    terminate();
  } else {
    kill();
  }
}

ChildProgram::ChildProgram(ChildProgram&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      own_group_(other.own_group_),
      status_(std::exchange(other.status_, std::nullopt)),
      wait_status_(std::exchange(other.wait_status_, std::nullopt)),
      terminal_(std::move(other.terminal_)),
      grace_at_end_(other.grace_at_end_),
      stdout_(std::move(other.stdout_)),
      pending_(std::move(other.pending_)) {}

ChildProgram& ChildProgram::operator=(ChildProgram&& other) noexcept {
  if (this != &other) {
    if (running()) kill();
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    status_ = std::exchange(other.status_, std::nullopt);
    wait_status_ = std::exchange(other.wait_status_, std::nullopt);
    terminal_ = std::move(other.terminal_);
    grace_at_end_ = other.grace_at_end_;
    stdout_ = std::move(other.stdout_);
    pending_ = std::move(other.pending_);
  }
  return *this;
}

void ChildProgram::reaped(int wait_status) {
  // Setting status_ makes running() false, which keeps signal() and signal_group() off a pid the
  // kernel may reuse after the reaping.
  wait_status_ = wait_status;
  status_ = shell_status(wait_status);
}

std::optional<int> ChildProgram::poll_exit() {
  if (status_ || pid_ <= 0) return status_;
  int wait_status = 0;
  // WNOHANG returns 0 while the child runs, so status_ stays empty then.
  if (::waitpid(pid_, &wait_status, WNOHANG) == pid_) reaped(wait_status);
  return status_;
}

int ChildProgram::wait() {
  int wait_status = 0;
  while (running()) {
    // An interrupted wait is repeated; any other failure ends the loop, and the result is -1 if no
    // status was stored.
    if (::waitpid(pid_, &wait_status, 0) == pid_) {
      reaped(wait_status);
    } else if (errno != EINTR) {
      break;
    }
  }
  return status_.value_or(-1);
}

std::optional<int> ChildProgram::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polls before looking at the clock, so a timeout of 0 still collects a child that has already
  // ended.
  while (!poll_exit() && pid_ > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return status_;
}

void ChildProgram::wait_ended_unreaped() const {
  if (!running()) return;
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place, so running() stays true until poll_exit() or wait() reaps
  // it.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void ChildProgram::signal(int signal_number) const {
  if (running()) ::kill(pid_, signal_number);
}

void ChildProgram::signal_group(int signal_number) const {
  // A negative pid addresses the whole group. Without a group of its own the child shares the
  // tests', so only its pid is used.
  if (running()) ::kill(own_group_ ? -pid_ : pid_, signal_number);
}

std::optional<int> ChildProgram::stop(std::chrono::milliseconds grace) {
  signal_group(SIGTERM);
  std::optional<int> status = wait_exit(grace);
  // An empty status means the grace ran out. The status from kill() is dropped, so the caller
  // still gets nullopt. When the program ended in time, signal_group() would do nothing, hence the
  // direct kill of the remaining group.
  if (!status) {
    kill();
  } else if (own_group_ && pid_ > 0) {
    // Whatever is left of its group (children it started).
    ::kill(-pid_, SIGKILL);
  }
  return status;
}

int ChildProgram::kill() {
  signal_group(SIGKILL);
  return wait();
}

int ChildProgram::terminate() {
  if (!running()) return status_.value_or(-1);
  const auto grace = grace_at_end_.value_or(std::chrono::milliseconds(5000));
  const std::optional<int> status = stop(grace);
  return status.value_or(-1);
}

std::string ChildProgram::wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      const auto first = line.find_first_not_of(' ');
      if (first != std::string::npos && line.compare(first, prefix.size(), prefix) == 0) return line.substr(first);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !stdout_.valid()) return {};
    pollfd item{stdout_.get(), POLLIN, 0};
    if (::poll(&item, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(stdout_.get(), buffer, sizeof buffer);
    if (n <= 0) return {};
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace cuedeck::testing
