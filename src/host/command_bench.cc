// The cost of run command line, as a ratio to one bare process start of
// /bin/true timed in the same run: with /bin/true itself as the
// interpreter (the runner's own cost) and with the interpreter's echo.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "console/console.h"
#include "console/display_memory.h"
#include "console/screen_output.h"
#include "host/interpreter_runner.h"

extern char** environ;

namespace {

using namespace cuedeck;

class NoKeys final : public KeyboardBuffer {
 public:
  int input_fd() const override { return -1; }
  std::string take_typed_bytes() override { return {}; }
  void give_back(std::string_view) override {}
};

double microseconds_per_run(int runs, const std::function<void()>& run) {
  run();  // warm caches and the terminal
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) run();
  std::chrono::duration<double, std::micro> total =
      std::chrono::steady_clock::now() - start;
  return total.count() / runs;
}

void bare_spawn(const char* program, const char* argument) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) {
    waitpid(pid, nullptr, 0);
  }
}

std::filesystem::path interpreter() {
  if (const char* bin = std::getenv("CUEDECK_BIN")) {
    return std::filesystem::path(bin) / "cuedeck-cmd";
  }
  // <build>/bench/this -> <build>/bin/cuedeck-cmd
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() /
         "bin" / "cuedeck-cmd";
}

double runner_cost(const std::string& comspec, const char* command, int runs) {
  DisplayMemory display;
  Console console(display);
  NoScreen screen;
  NoKeys keys;
  std::vector<std::string> environment = InterpreterRunner::process_environment();
  environment.insert(environment.begin(), "COMSPEC=" + comspec);
  InterpreterRunner runner(console, screen, keys, environment);
  return microseconds_per_run(runs, [&] {
    console.locate(1, 1);
    runner.run_command_line(command);
  });
}

}  // namespace

int main() {
  constexpr int kRuns = 300;
  const double spawn = microseconds_per_run(kRuns, [] { bare_spawn("/bin/true", nullptr); });
  std::printf("host_command_bench: bare spawn of /bin/true: %.0f us\n", spawn);

  const double own = runner_cost("/bin/true", "echo x", kRuns);
  std::printf("  run command line, /bin/true as interpreter: %.0f us = %.2f spawns\n",
              own, own / spawn);

  const std::filesystem::path cmd = interpreter();
  if (!std::filesystem::exists(cmd)) {
    std::printf("  %s not built: interpreter echo not measured\n", cmd.c_str());
    return 0;
  }
  const double bare_cmd = microseconds_per_run(
      kRuns, [&] { bare_spawn(cmd.c_str(), "/C echo x>/dev/null"); });
  std::printf("  bare spawn of cuedeck-cmd /C echo: %.0f us = %.2f spawns\n",
              bare_cmd, bare_cmd / spawn);
  const double echo = runner_cost(cmd.string(), "echo x", kRuns);
  std::printf("  run command line \"echo x\" (target <= 1.5): %.0f us = %.2f spawns\n",
              echo, echo / spawn);
  return 0;
}
