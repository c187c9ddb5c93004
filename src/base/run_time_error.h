// How a run ends other than by falling off the controller's last step.
// Operations never return error codes: a failing one throws RunTimeError,
// the controller's end operation throws RunEnd, and a stop signal from
// outside becomes ExternalStop. The program entry catches all three.
#pragma once

#include <stdexcept>
#include <string>

namespace cuedeck {

// A failed operation: error number 1-255 and, once the controller's call
// site is known, its code position (0 = none).
class RunTimeError : public std::runtime_error {
 public:
  explicit RunTimeError(int number, std::string concerns = {})
      : std::runtime_error("run-time error " + std::to_string(number)),
        number_(number),
        concerns_(std::move(concerns)) {}

  int number() const { return number_; }
  int code_position() const { return code_position_; }
  void set_code_position(int position) { code_position_ = position; }
  // What the error concerns in words (a file name, a folder, a program),
  // for the operator's log line; never shown on the screen.
  const std::string& concerns() const { return concerns_; }

 private:
  int number_;
  int code_position_ = 0;
  std::string concerns_;
};

[[noreturn]] inline void raise_run_time_error(int number,
                                              std::string concerns = {}) {
  throw RunTimeError(number, std::move(concerns));
}

// The end operation: unwinds to the program entry, which exits with the status.
struct RunEnd {
  int exit_status = 0;
};

// SIGTERM, SIGINT or SIGHUP from outside.
struct ExternalStop {
  int signal = 0;
  // The command that was running when the stop came, if any: a player or
  // command that never ends can only be stopped so, and the operator
  // should see which it was.
  std::string running_command;
  // That command had already ended by itself when the stop was seen (an
  // exit, not the death of it or of what it ran by a signal): its work,
  // a song played, is done.
  bool command_had_ended = false;
};

}  // namespace cuedeck
