// A program the tests start as a child: its argv, exactly its environment,
// its working folder and standard streams, optionally a process group or
// session of its own or a pseudo-terminal. The owner always ends and reaps
// it: a child still running when its ChildProgram goes is killed (with its
// whole group, where it has one of its own).
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck::testing {

// The status as a shell reports it: the exit code, or 128 + the signal
// that ended the program.
int shell_status(int wait_status);

enum class ChildGroup {
  kTests,         // stays in the tests' process group
  kOwnGroup,      // a process group of its own, ended as a whole
  kOwnSession,    // a session of its own: it can never open the tests' terminal
};

struct TerminalSize {
  int rows = 25;
  int columns = 80;
};

struct ChildStart {
  // The program first: a path, or a name looked up on the tests' PATH.
  std::vector<std::string> argv{};
  // nullopt: the tests' own environment.
  std::optional<std::vector<std::string>> environment{};
  std::filesystem::path working_directory{};  // empty: the tests' own
  // Descriptors for the standard streams; -1: /dev/null, or the terminal
  // when there is one.
  int stdin_fd = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
  // Standard output into a pipe that ChildProgram::wait_for_line() reads
  // (stdout_fd is then not used).
  bool capture_stdout = false;
  ChildGroup group = ChildGroup::kTests;
  // A pseudo-terminal of this size as the child's controlling terminal (in
  // a session of its own); its other side is ChildProgram::terminal().
  std::optional<TerminalSize> terminal{};
  // Signals unblocked and SIGTERM, SIGINT, SIGHUP, SIGPIPE at their
  // defaults, as a start-up script's child has them whatever the tests do.
  bool default_signals = false;
  // RLIMIT_AS set before the exec.
  std::optional<rlim_t> address_space_limit{};
  // Set: a child still running at the end gets SIGTERM and this long to
  // end before SIGKILL (a server that writes its state as it stops), as
  // from terminate(); unset: it is killed.
  std::optional<std::chrono::milliseconds> grace_at_end{};
};

class ChildProgram {
 public:
  // Throws when the child cannot be made; a program that cannot be started
  // ends with 127 (126 when its working folder is refused).
  explicit ChildProgram(const ChildStart& start);
  ~ChildProgram();
  ChildProgram(ChildProgram&& other) noexcept;
  ChildProgram& operator=(ChildProgram&& other) noexcept;
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && !status_; }
  // The terminal's side for the tests (reads and writes); -1 without one.
  int terminal() const { return terminal_.get(); }

  // Its shell_status() once it has ended; collected without waiting.
  std::optional<int> poll_exit();
  // Waits for the end, however long it takes.
  int wait();
  // Waits up to `timeout` for the end; nullopt when it still runs.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  // Waits for the end without reaping, so /proc/PID stays readable.
  void wait_ended_unreaped() const;
  // The status as waitpid gave it, once reaped.
  std::optional<int> wait_status() const { return wait_status_; }
  // Sends a signal to the program alone, while it runs.
  void signal(int signal_number) const;
  // Sends a signal to its group where it has one, else to the program.
  void signal_group(int signal_number) const;
  // SIGTERM to the group, `grace` to end, then SIGKILL to what is left of
  // the group; its status, or nullopt when the program had to be killed.
  std::optional<int> stop(std::chrono::milliseconds grace);
  // SIGKILL to the group, and reaped; its status.
  int kill();
  // stop() with the grace at end (5 s unless set) while it runs; its
  // status, -1 when it had to be killed; once ended, the status it ended
  // with.
  int terminate();

  // Reads the captured standard output until a line starting with
  // `prefix` (after blanks) arrives, and returns it from the prefix on;
  // empty on timeout or at the output's end.
  std::string wait_for_line(const std::string& prefix, std::chrono::milliseconds timeout);

 private:
  void start_child(const ChildStart& start);
  void reaped(int wait_status);

  pid_t pid_ = -1;
  bool own_group_ = false;
  std::optional<int> status_;
  std::optional<int> wait_status_;
  UniqueFd terminal_;
  std::optional<std::chrono::milliseconds> grace_at_end_;  // unset: killed at the end
  UniqueFd stdout_;
  std::string pending_;  // read from stdout_, not yet a whole line
};

// `path` opened to append to (made if missing), for a child's output.
UniqueFd append_to(const std::filesystem::path& path);

}  // namespace cuedeck::testing
