// One started command interpreter: its own session and process group on
// the commands' terminal, a descriptor that becomes readable when it has
// ended, and an owner that never leaves it running or unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck {

// The run-time error of a start that failed with `error` (an errno): a
// missing program is 53, a missing folder on its way 76, else the mapped one.
int start_error_number(int error, const std::string& program);

class ChildProcess {
 public:
  // Starts `program` with `arguments` after its name and `environment`,
  // standard input, output and error on the terminal at `terminal_path`.
  // A failed start raises its run-time error (start_error_number).
  ChildProcess(const std::string& program,
               const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment,
               const std::string& terminal_path);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Readable once the interpreter has ended.
  int exit_fd() const { return exit_fd_.get(); }
  // Collects the ended interpreter.
  void reap();
  // Collects it only if it has ended; whether it has.
  bool try_reap();
  bool reaped() const { return reaped_; }
  // How it ended, as waitpid gives it; meaningful once reaped.
  int wait_status() const { return wait_status_; }

  // Whether any process is left in the interpreter's process group.
  bool group_alive() const;
  // Ends the whole group: SIGTERM, then SIGKILL once `grace` has passed,
  // and reaps the interpreter.
  void end_group(std::chrono::milliseconds grace);

 private:
  pid_t pid_ = -1;
  UniqueFd exit_fd_;
  bool reaped_ = false;
  int wait_status_ = 0;
};

}  // namespace cuedeck
