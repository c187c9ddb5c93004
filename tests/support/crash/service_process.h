// One run of the real service, headless as under a plain start-up script:
// a session of its own (so no terminal), input from /dev/null, output
// appended to a log file. The owner never leaves it running or unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/child_program.h"

namespace cuedeck::testing {

class ServiceProcess {
 public:
  ServiceProcess(const std::string& program, const std::vector<std::string>& environment,
                 const std::string& working_directory, const std::string& output_log);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  bool started() const { return child_.has_value(); }
  pid_t pid() const;
  // Its exit status (128 + the signal when a signal ended it) once it has
  // ended; collected without waiting.
  std::optional<int> poll_exit();
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  std::optional<testing::ChildProgram> child_;
};

}  // namespace cuedeck::testing
