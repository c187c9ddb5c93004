// External programs: looked up on PATH (absolute entries only, so never in
// the current directory), started with the arguments as DOS text, sharing
// the terminal, environment and working directory. With no redirection
// the interpreter becomes the program (one exec, no extra process);
// otherwise it waits for the child, ignoring Ctrl-C meanwhile as the child
// gets it, and a child left behind is ended when the interpreter dies.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/program_search.h"
#include "shell/commands.h"

namespace cuedeck::shell {
namespace {

struct SavedSignal {
  int number;
  struct sigaction previous;
};

int exit_status_of(int wait_status) {
  if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
  if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
  return 1;
}

int spawn_and_wait(Session& session, const std::string& program, char* const* argv, int out_fd) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  SavedSignal saved[] = {{SIGINT, {}}, {SIGQUIT, {}}};
  for (auto& s : saved) ::sigaction(s.number, &ignore, &s.previous);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child == 0) {
    for (auto& s : saved) ::sigaction(s.number, &s.previous, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(1);
    if (out_fd >= 0 && ::dup2(out_fd, STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(program.c_str(), argv);
    const char* reason = std::strerror(errno);
    ssize_t ignored = ::write(STDERR_FILENO, reason, std::strlen(reason));
    ignored = ::write(STDERR_FILENO, "\r\n", 2);
    (void)ignored;
    ::_exit(126);
  }
  int status = 1;
  if (child < 0) {
    session.err.line(std::string("Cannot start program: ") + std::strerror(errno));
  } else {
    int wait_status = 0;
    while (::waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
    }
    status = exit_status_of(wait_status);
  }
  for (auto& s : saved) ::sigaction(s.number, &s.previous, nullptr);
  return status;
}

}  // namespace

int run_external(Session& session, const std::string& word, std::string_view tail, int out_fd) {
  const auto program = find_program_on_path(word, session.search_path);
  if (!program) {
    session.err.line("Bad command or file name");
    return 1;
  }
  std::vector<std::string> arguments{word};
  for (auto& argument : split_arguments(tail, false)) arguments.push_back(std::move(argument.text));
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (out_fd < 0 && session.exec_in_place) {
    ::execv(program->c_str(), argv.data());
    session.err.line(std::string("Cannot start program: ") + std::strerror(errno));
    return 1;
  }
  return spawn_and_wait(session, *program, argv.data(), out_fd);
}

}  // namespace cuedeck::shell
