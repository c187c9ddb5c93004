// The cost of run command line, as a ratio to one bare process start of
// /bin/true timed in the same run: with /bin/true itself as the
// interpreter and an empty text, so the child does exactly the bare
// start's work (the runner's own cost: terminal, session, output drain),
// and with the interpreter's echo.
// Rounds alternate between the two so a busy machine weighs on both alike;
// the median round's ratio is printed.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "console/console.h"
#include "console/display_memory.h"
#include "console/screen_output.h"
#include "console/terminal_screen.h"
#include "host/interpreter_runner.h"

extern char** environ;

namespace {

using namespace cuedeck;
namespace fs = std::filesystem;

constexpr int kRounds = 21;
constexpr int kRunsPerRound = 20;

class NoKeys final : public KeyboardBuffer {
 public:
  int input_fd() const override { return -1; }
  std::string take_typed_bytes() override { return {}; }
  void give_back(std::string_view) override {}
};

double microseconds_per_run(const std::function<void()>& run) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRunsPerRound; ++i) run();
  std::chrono::duration<double, std::micro> total =
      std::chrono::steady_clock::now() - start;
  return total.count() / kRunsPerRound;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void bare_spawn(const char* program, const char* argument) {
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument),
                  nullptr};
  pid_t pid;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) == 0) {
    waitpid(pid, nullptr, 0);
  }
}

fs::path interpreter() { return cuedeck::testing::built_program("cuedeck-cmd"); }

struct Figures {
  double spawn_us, run_us, ratio;
};

// Alternating rounds of bare spawns and of `run`.
Figures compare_with_spawn(const std::function<void()>& run) {
  std::vector<double> spawns, runs, ratios;
  bare_spawn("/bin/true", nullptr);
  run();  // warm caches and the terminal
  for (int round = 0; round < kRounds; ++round) {
    double spawn = microseconds_per_run([] { bare_spawn("/bin/true", nullptr); });
    double cost = microseconds_per_run(run);
    spawns.push_back(spawn);
    runs.push_back(cost);
    ratios.push_back(cost / spawn);
  }
  return {median(spawns), median(runs), median(ratios)};
}

void print(const char* what, const Figures& f) {
  std::printf("  %-46s %6.0f us, bare spawn %5.0f us: %.2f spawns\n", what,
              f.run_us, f.spawn_us, f.ratio);
}

Figures runner_figures(const std::string& comspec, const char* command) {
  DisplayMemory display;
  Console console(display);
  NoScreen screen;
  NoKeys keys;
  std::vector<std::string> environment =
      InterpreterRunner::process_environment();
  environment.insert(environment.begin(), "COMSPEC=" + comspec);
  InterpreterRunner runner(console, screen, keys, environment);
  return compare_with_spawn([&] {
    console.locate(1, 1);
    runner.run_command_line(command);
  });
}

}  // namespace

int main(int argc, char** argv) {
  cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR);
  // The interpreter works on drive C:; a scratch one keeps the bench's
  // echo away from any real service tree.
  char pattern[] = "/tmp/cuedeck-bench-XXXXXX";
  const fs::path drive = ::mkdtemp(pattern);
  ::setenv("CUEDECK_DRIVE_C", drive.c_str(), 1);
  fs::current_path(drive);

  std::printf("host_command_bench (median of %d rounds of %d)\n", kRounds,
              kRunsPerRound);
  // An empty text gives /bin/true no argument: with one it would set up
  // its locale, which the bare start does not.
  print("run command line \"\", /bin/true as interpreter:",
        runner_figures("/bin/true", ""));

  const fs::path cmd = interpreter();
  if (fs::exists(cmd)) {
    print("bare spawn of cuedeck-cmd /C echo x>nul:", compare_with_spawn([&] {
            bare_spawn(cmd.c_str(), "/C echo x>nul");
          }));
    print("run command line \"echo x\" (target <= 1.5):",
          runner_figures(cmd.string(), "echo x"));
  } else {
    std::printf("  %s not built: the interpreter's echo not measured\n",
                cmd.c_str());
  }
  fs::current_path("/");
  fs::remove_all(drive);
  return 0;
}
