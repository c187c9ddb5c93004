// The program as a ChildProgram on a terminal, libvterm for its screen.
#include "support/program_in_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "base/write_all.h"

namespace cuedeck::testing {
namespace {

ChildStart child_start(const TerminalStart& start) {
  ChildStart child{.argv = start.argv, .environment = start.environment,
                   .working_directory = start.working_directory};
  // Input and output keep their default of -1 and so stay on the terminal; stderr does too unless
  // a descriptor is given. The size is the one the emulated screen gets, so both wrap lines at the
  // same column.
  child.stderr_fd = start.stderr_fd;
  child.terminal = TerminalSize{start.rows, start.columns};
  return child;
}

}  // namespace

ProgramInTerminal::ProgramInTerminal(const TerminalStart& start)
    : screen_(start.rows, start.columns), child_(child_start(start)) {
  // Non-blocking, so that a read in pump() cannot hang. The answer callback captures the
  // descriptor's number, which is valid only while child_ holds the terminal open.
  const int master = child_.terminal();
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The terminal's answers go back to the program, as a real one's would.
  screen_.on_answer([master](std::string_view answer) { write_all(master, answer); });
}

ProgramInTerminal::ProgramInTerminal(const std::string& program,
                                     const std::vector<std::string>& environment,
                                     const std::string& working_directory, int stderr_fd)
    : ProgramInTerminal(TerminalStart{{program}, environment, working_directory, stderr_fd}) {}

// The child ends with its ChildProgram.
ProgramInTerminal::~ProgramInTerminal() = default;

// Reads for the whole time given, even after output has arrived, and feeds the screen as it goes.
// The screen changes only in here, so whoever waits for something on it has to pump.
void ProgramInTerminal::pump(std::chrono::milliseconds for_at_most) {
  const auto end = std::chrono::steady_clock::now() + for_at_most;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{child_.terminal(), POLLIN, 0};
    // A time already past would be negative, which poll takes as waiting forever, so it is raised
    // to 0.
    if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return;
    const ssize_t n = ::read(child_.terminal(), buffer, sizeof buffer);
    // Once the other side is closed, poll returns at once each time; the short sleep keeps the
    // loop from spinning until the time is up.
    if (n <= 0) {
      // The program has gone; nothing more will come.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (std::chrono::steady_clock::now() >= end) return;
      continue;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    // Under steady output poll would never time out, so the clock is checked after each read as
    // well.
    if (std::chrono::steady_clock::now() >= end) return;
  }
}

bool ProgramInTerminal::wait_until(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a
  // timeout of 0. Each step pumps for 20 ms, so the timeout can be overrun by about that much.
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pump(std::chrono::milliseconds(20));
  }
  return true;
}

bool ProgramInTerminal::wait_for_text(int row_number, const std::string& text,
                                      std::chrono::milliseconds timeout) {
  return wait_until([&] { return row(row_number).find(text) != std::string::npos; }, timeout);
}

void ProgramInTerminal::type(const std::string& bytes) {
  if (!write_all(child_.terminal(), bytes)) throw std::runtime_error("typing into the terminal failed");
}

int ProgramInTerminal::wait_exit(std::chrono::milliseconds timeout) {
  // A status of 0 or more is final and is returned again without pumping.
  if (status_ >= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Pumping while waiting also empties the terminal; a program blocked on a full one could never
    // exit.
    pump(std::chrono::milliseconds(10));
    if (const auto status = child_.poll_exit()) {
      // Last output may still be in the terminal when the program has been reaped, so it is read
      // before returning.
      pump(std::chrono::milliseconds(50));
      status_ = *status;
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) {
      child_.kill();
      // This call reports the timeout as -1, but later calls return the stored 255, since a
      // negative status_ would start the wait again.
      status_ = 255;
      return -1;
    }
  }
}

}  // namespace cuedeck::testing
