// fork/exec with files or a pseudo-terminal for the child's output.
#include "player_process.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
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

#include "support/program_run.h"


namespace cuedeck::player_test {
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

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void exec_child(const PlayerRun& run, char* const* argv, char* const* envp) {
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
  if (run.address_space_limit != 0) {
    const rlimit limit{run.address_space_limit, run.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  execve(argv[0], argv, envp);
  _exit(127);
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
  if (std::getenv("CUEDECK_BIN") == nullptr) throw std::runtime_error("CUEDECK_BIN is not set");
  return testing::built_program("mp3");
}

Outcome run_player(const PlayerRun& run) {
  std::vector<std::string> args = {player_path()};
  args.insert(args.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = child_environment(run);
  std::vector<char*> envp;
  for (std::string& var : env) envp.push_back(var.data());
  envp.push_back(nullptr);

  char out_path[] = "/tmp/mp3-test-out-XXXXXX";
  char err_path[] = "/tmp/mp3-test-err-XXXXXX";
  const int out_fd = mkstemp(out_path);
  const int err_fd = mkstemp(err_path);
  if (out_fd < 0 || err_fd < 0) throw std::runtime_error("mkstemp failed");

  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  pid_t pid;
  if (run.terminal) {
    struct winsize size = {};
    size.ws_row = 25;
    size.ws_col = 80;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) exec_child(run, argv.data(), envp.data());
  } else {
    pid = fork();
    if (pid == 0) {
      const int null_fd = open("/dev/null", O_RDONLY);
      dup2(null_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      exec_child(run, argv.data(), envp.data());
    }
  }
  if (pid < 0) throw std::runtime_error(std::string("fork failed: ") + std::strerror(errno));

  Outcome outcome;
  // Signals the child as asked, and kills it when it outlives give_up_after.
  std::mutex mutex;
  std::condition_variable child_ended;
  bool ended = false;
  std::thread watcher([&] {
    std::unique_lock lock(mutex);
    const auto is_ended = [&] { return ended; };
    if (run.signal != 0 && !child_ended.wait_until(lock, start + run.signal_after, is_ended)) kill(pid, run.signal);
    if (!child_ended.wait_until(lock, start + run.give_up_after, is_ended)) {
      outcome.hung = true;
      kill(pid, SIGKILL);
    }
  });
  if (master >= 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        outcome.out.append(buffer, static_cast<size_t>(got));
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // EIO once the child has closed its side
      }
    }
  }
  // The watcher is stopped before the child is reaped, so no signal can ever
  // reach a reused process id.
  siginfo_t info = {};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  outcome.read_calls = read_calls_of(pid);
  {
    std::lock_guard lock(mutex);
    ended = true;
  }
  child_ended.notify_one();
  watcher.join();
  waitpid(pid, &outcome.wait_status, 0);
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (master >= 0) close(master);

  close(out_fd);
  close(err_fd);
  if (!run.terminal) outcome.out = read_file(out_path);
  outcome.err = read_file(err_path);
  unlink(out_path);
  unlink(err_path);
  return outcome;
}

}  // namespace cuedeck::player_test
