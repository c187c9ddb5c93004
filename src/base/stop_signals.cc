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
unsigned watchdog = 0;  // seconds; 0 for none

void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (requested_signal == 0) {
    requested_signal = signal_number;
    if (watchdog > 0) alarm(watchdog);
  }
  const char byte = 1;
  // A full pipe is already readable; the byte is not needed then.
  [[maybe_unused]] const ssize_t written = write(pipe_write_end, &byte, 1);
  errno = saved_errno;
}

void on_watchdog(int) { _exit(128 + requested_signal); }

void handle(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int stop_signal : kStopSignals) sigaddset(&action.sa_mask, stop_signal);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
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

  for (const int signal_number : kStopSignals) {
    // Left ignored when it was ignored at start: nohup, or a background job
    // of a script, asked for the run to outlive that signal.
    struct sigaction found {};
    if (sigaction(signal_number, nullptr, &found) == 0 && found.sa_handler == SIG_IGN)
      continue;
    // Restart the run's other calls; the waits see the pipe instead.
    handle(signal_number, on_stop_signal, 0);
  }
  ignore_broken_pipes();
}

// A closed log pipe (the operator's log reader gone) must not end the run
// before it has given the terminal back: the write fails instead. Commands
// start with every signal back at its default.
void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

void install_interrupting(unsigned watchdog_seconds) {
  watchdog = watchdog_seconds;
  // No SA_RESTART: a blocking call returns early, and its loop looks.
  for (const int signal_number : kStopSignals) handle(signal_number, on_stop_signal, 0);
  handle(SIGALRM, on_watchdog, 0);
}

void end_by_signal(int signal_number) {
  alarm(0);
  signal(signal_number, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

int wake_fd() { return pipe_read_end; }

int requested() { return requested_signal; }

void throw_if_requested() {
  if (const int signal_number = requested()) throw ExternalStop{signal_number, {}};
}

}  // namespace cuedeck::stop_signals
