// What the idle wait's key polling costs: 30,000 polls per pass with
// waits between slices, on a pseudo-terminal with no key typed, as CPU
// time against wall time; and the cost of one poll on its own.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "support/pseudo_terminal.h"
#include "console/terminal_keyboard.h"
#include "console/terminal_session.h"

namespace {

using namespace std::chrono;

int no_stop_fd() { return -1; }

double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](timeval t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main() {
  cuedeck::testing::PseudoTerminal pty;
  if (!pty.ok()) {
    std::puts("console_key_poll_bench: no pseudo-terminal");
    return 1;
  }
  cuedeck::TerminalSession session(pty.terminal(), pty.terminal());
  cuedeck::TerminalKeyboard keyboard(pty.terminal(), &no_stop_fd);

  constexpr int kPolls = 1'000'000;
  auto start = steady_clock::now();
  for (int i = 0; i < kPolls; ++i) keyboard.poll_key();
  const double ns_per_poll =
      duration<double, std::nano>(steady_clock::now() - start).count() / kPolls;

  // Three idle passes as the idle wait makes them: 30,000 polls in 1.25 s,
  // in slices of 10,000, each slice followed by a wait until the slice's
  // share of the pass is up.
  const double cpu_before = cpu_seconds();
  start = steady_clock::now();
  for (int pass = 0; pass < 3; ++pass) {
    const auto pass_start = steady_clock::now();
    for (int polls = 1; polls <= 30'000; ++polls) {
      keyboard.poll_key();
      if (polls % 10'000 != 0) continue;
      const auto slice_end = pass_start + milliseconds(1250) * polls / 30'000;
      const auto now = steady_clock::now();
      if (now < slice_end)
        keyboard.wait_for_key(ceil<milliseconds>(slice_end - now));
    }
  }
  const double wall = duration<double>(steady_clock::now() - start).count();
  const double cpu = cpu_seconds() - cpu_before;

  std::printf("console_key_poll_bench: poll_key, nothing typed: %.1f ns per poll\n",
              ns_per_poll);
  std::printf("console_key_poll_bench: idle passes: %.2f s wall, %.3f s CPU, %.2f%% of one core\n",
              wall, cpu, 100.0 * cpu / wall);
  return 0;
}
