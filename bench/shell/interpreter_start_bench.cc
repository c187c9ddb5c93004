// Prints how long one start of cuedeck-cmd takes, from spawn to exit, for
// an internal command with redirection and for an external program
// started in place of the interpreter (the path between two songs).
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Runs each command 200 times, one after another, and prints the mean. main makes a scratch
// folder, names it in CUEDECK_DRIVE_C and moves into its mp3serv, all before the first spawn,
// because each child inherits this process's environment and working folder. The last row runs
// /bin/true directly, as a baseline for the row before it.
extern char** environ;

namespace {

double mean_ms(const std::string& program, const std::vector<std::string>& args, int runs) {
  std::vector<std::string> text{program};
  text.insert(text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into text, so text must stay unchanged until the last spawn.
  for (auto& t : text) argv.push_back(t.data());
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    pid_t pid;
    // posix_spawn returns an error number and does not search PATH, so program must be a path; one
    // failed spawn gives up the whole mean, which then shows as -1.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status;
    ::waitpid(pid, &status, 0);
  }
  const std::chrono::duration<double, std::milli> total = std::chrono::steady_clock::now() - start;
  return total.count() / runs;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  const fs::path drive = fs::temp_directory_path() / ("cuedeck-bench-" + std::to_string(::getpid()));
  fs::create_directories(drive / "mp3serv");
  ::setenv("CUEDECK_DRIVE_C", drive.c_str(), 1);
  fs::current_path(drive / "mp3serv");
  const int runs = 200;
  std::printf("cuedeck-cmd start, mean of %d runs:\n", runs);
  std::printf("  echo line>>history.txt      %.3f ms\n",
              mean_ms(CUEDECK_CMD, {"/C", "echo 12-24-1999 18:05:33 Started Playing: \"x.mp3\">>history.txt"}, runs));
  std::printf("  dir *.mp3 /b>playlist.txt   %.3f ms\n", mean_ms(CUEDECK_CMD, {"/C", "dir *.mp3 /b>playlist.txt"}, runs));
  std::printf("  true (external, in place)   %.3f ms\n", mean_ms(CUEDECK_CMD, {"/C", "true"}, runs));
  std::printf("  /bin/true alone             %.3f ms\n", mean_ms("/bin/true", {}, runs));
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(drive);
  return 0;
}
