// Signal handlers for stop_request. An audio module that blocks in a device
// write without giving control back must not keep the player alive, so the
// first stop signal also arms a short alarm that ends the process for sure.
#include "player/stop_request.h"

#include <signal.h>
#include <unistd.h>

#include <initializer_list>

namespace cuedeck::player::stop_request {
namespace {

volatile sig_atomic_t g_requested = 0;
constexpr unsigned kWatchdogSeconds = 2;

extern "C" void on_stop(int signal_number) {
  if (g_requested == 0) {
    g_requested = signal_number;
    alarm(kWatchdogSeconds);
  }
}

extern "C" void on_watchdog(int) { _exit(128 + g_requested); }

void handle(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: blocking calls return early
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void install() {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) handle(signal_number, on_stop);
  handle(SIGALRM, on_watchdog);
}

int requested() { return g_requested; }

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

}  // namespace cuedeck::player::stop_request
