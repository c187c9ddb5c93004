// The stop-signal handler and its self-pipe. The handler does only what is
// safe inside a signal: it records the first signal and writes one byte to
// the pipe, which every wait of the run watches.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/run_time_error.h"
#include "base/stop_signals.h"

namespace cuedeck::stop_signals {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t requested_signal = 0;
int pipe_read_end = -1;
int pipe_write_end = -1;

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (requested_signal == 0) requested_signal = signal_number;
  const char byte = 1;
  // A full pipe is already readable; the byte is not needed then.
  [[maybe_unused]] const ssize_t written = write(pipe_write_end, &byte, 1);
  errno = saved_errno;
}

}  // namespace

void install() {
  if (pipe_read_end >= 0) return;
  int ends[2];
  // Close-on-exec: no command the run starts inherits the pipe.
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) {
    raise_run_time_error(7, "the stop-signal pipe");
  }
  pipe_read_end = ends[0];
  pipe_write_end = ends[1];

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  // Restart the run's other calls; the waits see the pipe instead.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kStopSignals) {
    // Left ignored when it was ignored at start: nohup, or a background job
    // of a script, asked for the run to outlive that signal.
    struct sigaction found {};
    if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
      continue;
    sigaction(signal_number, &action, nullptr);
  }
  ignore_broken_pipes();
}

// A closed log pipe (the operator's log reader gone) must not end the run
// before it has given the terminal back: the write fails instead. Commands
// start with every signal back at its default.
void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

int wake_fd() { return pipe_read_end; }

int requested() { return requested_signal; }

void throw_if_requested() {
  if (const int signal_number = requested()) throw ExternalStop{signal_number, {}};
}

}  // namespace cuedeck::stop_signals
