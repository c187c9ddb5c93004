// forkpty for the program, libvterm for its screen.
#include "support/program_in_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "base/write_all.h"

namespace cuedeck::testing {
namespace {

std::vector<char*> c_strings(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void exec_in_child(const TerminalStart& start) {
  if (!start.working_directory.empty() && ::chdir(start.working_directory.c_str()) != 0) {
    ::_exit(126);
  }
  if (start.stderr_fd >= 0 && ::dup2(start.stderr_fd, STDERR_FILENO) < 0) ::_exit(126);
  std::vector<char*> argv = c_strings(start.argv);
  if (start.environment) {
    std::vector<char*> envp = c_strings(*start.environment);
    ::execve(argv[0], argv.data(), envp.data());
  } else {
    ::execv(argv[0], argv.data());
  }
  ::_exit(127);
}

}  // namespace

int shell_status(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

ProgramInTerminal::ProgramInTerminal(const TerminalStart& start)
    : screen_(start.rows, start.columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(start.rows);
  size.ws_col = static_cast<unsigned short>(start.columns);
  int master = -1;
  pid_ = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) exec_in_child(start);
  master_ = UniqueFd(master);
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  // The terminal's answers go back to the program, as a real one's would.
  screen_.on_answer([this](std::string_view answer) { write_all(master_.get(), answer); });
}

ProgramInTerminal::ProgramInTerminal(const std::string& program,
                                     const std::vector<std::string>& environment,
                                     const std::string& working_directory, int stderr_fd)
    : ProgramInTerminal(TerminalStart{{program}, environment, working_directory, stderr_fd}) {}

ProgramInTerminal::~ProgramInTerminal() {
  if (pid_ > 0 && status_ < 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void ProgramInTerminal::pump(std::chrono::milliseconds for_at_most) {
  const auto end = std::chrono::steady_clock::now() + for_at_most;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{master_.get(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return;
    const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
    if (n <= 0) {
      // The program has gone; nothing more will come.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (std::chrono::steady_clock::now() >= end) return;
      continue;
    }
    output_.append(buffer, static_cast<std::size_t>(n));
    screen_.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    if (std::chrono::steady_clock::now() >= end) return;
  }
}

bool ProgramInTerminal::wait_until(const std::function<bool()>& done,
                                   std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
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
  if (!write_all(master_.get(), bytes)) throw std::runtime_error("typing into the terminal failed");
}

int ProgramInTerminal::wait_exit(std::chrono::milliseconds timeout) {
  if (status_ >= 0) return status_;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump(std::chrono::milliseconds(10));
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pump(std::chrono::milliseconds(50));
      status_ = shell_status(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      status_ = 255;
      return -1;
    }
  }
}

}  // namespace cuedeck::testing
