// fork and exec with only async-signal-safe calls in between: the server
// has many threads. A pidfd tells when the converter ends, or its wall
// time runs out.
#include "web/convert/convert_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.h"

#ifndef CUEDECK_CONVERTER_INSTALLED
#define CUEDECK_CONVERTER_INSTALLED "/usr/libexec/cuedeck-web/cuedeck-convert"
#endif

namespace cuedeck::web {
namespace {

constexpr rlim_t kMostDescriptors = 16;

void limit(int resource, std::uint64_t value) {
  const rlimit bound{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  ::setrlimit(resource, &bound);
}

[[noreturn]] void become_converter(const char* program, char* const* argv, int source, int output,
                                   const ConvertLimits& limits) {
  if (::dup2(source, 0) < 0 || ::dup2(output, 1) < 0) ::_exit(127);
  ::close_range(3, ~0u, 0);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
#ifndef __SANITIZE_ADDRESS__
  // (A sanitizer's build reserves terabytes of address space for its
  // shadow memory and cannot start under any such limit.)
  limit(RLIMIT_AS, limits.memory_bytes);
#endif
  // A second past the soft limit's SIGXCPU, the kernel kills it.
  const rlimit cpu{static_cast<rlim_t>(limits.processor.count()), static_cast<rlim_t>(limits.processor.count() + 1)};
  ::setrlimit(RLIMIT_CPU, &cpu);
  limit(RLIMIT_FSIZE, limits.output_bytes);
  limit(RLIMIT_NOFILE, kMostDescriptors);
  limit(RLIMIT_CORE, 0);
  // No environment: the server's settings (a PIN among them) are none of
  // its business, and a decoder taken over could write them into a tag.
  char* no_environment[] = {nullptr};
  ::execve(program, argv, no_environment);
  ::_exit(127);
}

// Waits for the child to end, or kills it when the wall time is up.
bool ended_in_time(pid_t pid, std::chrono::seconds wall) {
  const UniqueFd exit_fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  const auto deadline = std::chrono::steady_clock::now() + wall;
  // Without pidfds (an old kernel), the child is asked after every pause.
  while (!exit_fd.valid() && std::chrono::steady_clock::now() < deadline) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
      return true;
    }
    ::usleep(20'000);
  }
  while (exit_fd.valid()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{exit_fd.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) break;
  }
  ::kill(pid, SIGKILL);
  return false;
}

}  // namespace

namespace {

ConvertResult run_child(const std::filesystem::path& program, bool facts, int source, AudioFormat format, int output,
                        const ConvertLimits& limits, ConvertUsage* usage) {
  if (::lseek(source, 0, SEEK_SET) != 0 || ::ftruncate(output, 0) != 0 || ::lseek(output, 0, SEEK_SET) != 0) {
    return ConvertResult::cannot_start;
  }
  std::string name(format_name(format));
  std::string program_text = program.string();
  std::string facts_flag = "--facts";
  char* with_facts[] = {program_text.data(), facts_flag.data(), name.data(), nullptr};
  char* plain[] = {program_text.data(), name.data(), nullptr};
  char** argv = facts ? with_facts : plain;
  const pid_t pid = ::fork();
  if (pid < 0) return ConvertResult::cannot_start;
  if (pid == 0) become_converter(program_text.c_str(), argv, source, output, limits);
  const bool in_time = ended_in_time(pid, limits.wall);
  int status = 0;
  rusage used{};
  while (::wait4(pid, &status, 0, &used) < 0 && errno == EINTR) {
  }
  if (usage) {
    usage->processor_seconds = static_cast<double>(used.ru_utime.tv_sec + used.ru_stime.tv_sec) +
                               static_cast<double>(used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1e6;
    usage->peak_memory_bytes = static_cast<std::uint64_t>(used.ru_maxrss) * 1024;
  }
  if (!in_time) return ConvertResult::timed_out;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ConvertResult::converted;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return ConvertResult::cannot_start;
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) return ConvertResult::too_long;
  if (WIFSIGNALED(status) && (WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL)) return ConvertResult::timed_out;
  return ConvertResult::not_decodable;
}

}  // namespace

ConvertResult run_converter(const std::filesystem::path& program, int source, AudioFormat format, int output,
                            const ConvertLimits& limits, ConvertUsage* usage) {
  return run_child(program, false, source, format, output, limits, usage);
}

ConvertResult run_fact_reader(const std::filesystem::path& program, int source, AudioFormat format, int output,
                              const ConvertLimits& limits) {
  return run_child(program, true, source, format, output, limits, nullptr);
}

std::optional<std::filesystem::path> find_converter() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    // Beside it in a build, or where an install under any prefix puts it.
    for (const auto& place : {self.parent_path() / "cuedeck-convert",
                              self.parent_path().parent_path() / "libexec" / "cuedeck-web" / "cuedeck-convert"}) {
      if (::access(place.c_str(), X_OK) == 0) return place;
    }
  }
  if (::access(CUEDECK_CONVERTER_INSTALLED, X_OK) == 0) return std::filesystem::path(CUEDECK_CONVERTER_INSTALLED);
  return std::nullopt;
}

}  // namespace cuedeck::web
