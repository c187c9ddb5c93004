// One run of the real service, headless as under a plain start-up script:
// a session of its own (so no terminal), input from /dev/null, output
// appended to a log file. The owner never leaves it running or unreaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace cuedeck::crash {

class ServiceProcess {
 public:
  ServiceProcess(const std::string& program, const std::vector<std::string>& environment,
                 const std::string& working_directory, const std::string& output_log);
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Its exit status (128 + the signal when a signal ended it) once it has
  // ended; collected without waiting.
  std::optional<int> poll_exit();
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace cuedeck::crash
