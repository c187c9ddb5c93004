// The player as a ChildProgram, with files or a pseudo-terminal for its output.
#include "support/player_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/unique_fd.h"
#include "support/child_program.h"
#include "support/program_run.h"
#include "support/temp_folder.h"


namespace cuedeck::testing {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> child_environment(const PlayerRun& run) {
  std::map<std::string, std::optional<std::string>> changes = run.env;
  // The generated songs are seconds old: the player would wait out the
  // settle time at the end of each. The tests of that wait set their own.
  changes.try_emplace("CUEDECK_SETTLE_SECONDS", "0");
  return testing::environment_with(changes);
}

// "syscr" of /proc/PID/io: readable until the child has been reaped.
long read_calls_of(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string name; io >> name;) {
    long value = 0;
    io >> value;
    if (name == "syscr:") return value;
  }
  return -1;
}

}  // namespace

bool Outcome::exited() const { return WIFEXITED(wait_status); }
int Outcome::exit_code() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }
int Outcome::term_signal() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }

std::string player_path() {
  return testing::built_program("mp3");
}

namespace {

testing::ChildStart child_start(const PlayerRun& run, int out_fd, int err_fd) {
  testing::ChildStart start{.argv = run.wrapper, .environment = child_environment(run),
                            .working_directory = run.cwd};
  start.argv.push_back(player_path());
  start.argv.insert(start.argv.end(), run.args.begin(), run.args.end());
  if (run.terminal) {
    start.terminal = testing::TerminalSize{25, 80};
  } else {
    start.stdout_fd = out_fd;
    start.stderr_fd = err_fd;
  }
  if (run.address_space_limit != 0) start.address_space_limit = run.address_space_limit;
  return start;
}

// Everything the terminal showed, until the child has closed its side.
std::string terminal_output(int terminal) {
  std::string shown;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      shown.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return shown;  // EIO once the child has closed its side
    }
  }
}

// Signals the child as asked, and kills it when it outlives give_up_after,
// until told that it has ended.
class PlayerWatch {
 public:
  PlayerWatch(const PlayerRun& run, const testing::ChildProgram& child,
              std::chrono::steady_clock::time_point start)
      : thread_([this, &run, &child, start] { watch(run, child, start); }) {}
  ~PlayerWatch() {
    if (thread_.joinable()) child_ended();
  }
  PlayerWatch(const PlayerWatch&) = delete;
  PlayerWatch& operator=(const PlayerWatch&) = delete;
  // Stopped before the child is reaped, so no signal can ever reach a
  // reused process id.
  void child_ended() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    ended_signal_.notify_one();
    thread_.join();
  }
  bool hung() const { return hung_; }

 private:
  void watch(const PlayerRun& run, const testing::ChildProgram& child, std::chrono::steady_clock::time_point start) {
    std::unique_lock lock(mutex_);
    const auto is_ended = [&] { return ended_; };
    if (run.signal != 0 && !ended_signal_.wait_until(lock, start + run.signal_after, is_ended)) {
      child.signal(run.signal);
    }
    if (!ended_signal_.wait_until(lock, start + run.give_up_after, is_ended)) {
      hung_ = true;
      child.signal(SIGKILL);
    }
  }

  std::mutex mutex_;
  std::condition_variable ended_signal_;
  bool ended_ = false;
  bool hung_ = false;
  std::thread thread_;
};

}  // namespace

Outcome run_player(const PlayerRun& run) {
  const testing::TempFolder output("mp3-test");
  const UniqueFd out_fd(::open((output / "out").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  const UniqueFd err_fd(::open((output / "err").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!out_fd.valid() || !err_fd.valid()) throw std::runtime_error("cannot make the output files");

  const auto start = std::chrono::steady_clock::now();
  testing::ChildProgram child(child_start(run, out_fd.get(), err_fd.get()));
  Outcome outcome;
  PlayerWatch watch(run, child, start);
  if (run.terminal) outcome.out = terminal_output(child.terminal());
  child.wait_ended_unreaped();
  outcome.read_calls = read_calls_of(child.pid());
  watch.child_ended();
  outcome.hung = watch.hung();
  child.wait();
  outcome.wait_status = child.wait_status().value_or(0);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (!run.terminal) outcome.out = read_file(output / "out");
  outcome.err = read_file(output / "err");
  return outcome;
}

}  // namespace cuedeck::testing
