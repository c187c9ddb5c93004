// The exit statuses of a run: 0 only for the orderly ends, so a service
// manager can tell a failed run from a finished one.
#pragma once

namespace cuedeck {

// The end operation (Q, or the missing intro).
constexpr int kExitOrderly = 0;
// The start checks; neither collides with an error number the run raises
// (5 and up) nor with a stop signal's status (129 and up).
constexpr int kExitSystemUnusable = 1;  // "Requires DOS 2/3.XX"
constexpr int kExitProgramTooBig = 2;   // "Program too big"
// Another service holds the drive's run lock: this one did not start.
constexpr int kExitAnotherService = 3;

// After a run-time error the status is its error number (1-255).
constexpr int exit_status_after_error(int error_number) { return error_number; }
// After SIGTERM, SIGINT or SIGHUP, as a shell reports a death by that signal.
constexpr int exit_status_after_stop(int signal) { return 128 + signal; }

}  // namespace cuedeck
