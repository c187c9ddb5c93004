// A ChildProgram in a session of its own, so the service can never open the
// terminal the tests were started from, with the signals a start-up
// script's child has.
#include "service_process.h"

#include <unistd.h>

#include <exception>

#include "support/child_program.h"

namespace cuedeck::testing {

ServiceProcess::ServiceProcess(const std::string& program, const std::vector<std::string>& environment,
                               const std::string& working_directory, const std::string& output_log) {
  // A program that is not there was never started.
  if (::access(program.c_str(), X_OK) != 0) return;
  try {
    const UniqueFd log = testing::append_to(output_log);
    testing::ChildStart start{
        .argv = {program}, .environment = environment, .working_directory = working_directory};
    start.stdout_fd = log.get();
    start.stderr_fd = log.get();
    start.group = testing::ChildGroup::kOwnSession;
    start.default_signals = true;
    child_.emplace(start);
  } catch (const std::exception&) {
    child_.reset();
  }
}

// A service still running is killed and reaped with its ChildProgram.
ServiceProcess::~ServiceProcess() = default;

pid_t ServiceProcess::pid() const { return child_ ? child_->pid() : -1; }

std::optional<int> ServiceProcess::poll_exit() { return child_ ? child_->poll_exit() : std::nullopt; }

std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  return child_ ? child_->wait_exit(timeout) : std::nullopt;
}

}  // namespace cuedeck::testing
