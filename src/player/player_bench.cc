// Benchmark: CPU time and peak memory of decoding one generated minute with
// `mp3` (CUEDECK_AUDIO=null) against the reference command-line player on the
// same file with its discarding output, measured per child with wait4() in
// alternating runs on one CPU.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRuns = 15;
constexpr const char* kReferencePlayer = "/usr/bin/mpg123";

struct Cost {
  double cpu_seconds = 0;  // user + system
  long max_rss_kib = 0;
};

// Runs argv with extra environment entries, output to /dev/null.
bool measure(const std::vector<std::string>& args, const std::vector<std::string>& extra_env, Cost* cost) {
  std::vector<std::string> env_text = extra_env;
  for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return false;

  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  cost->cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  cost->max_rss_kib = usage.ru_maxrss;
  return true;
}

// Median CPU and the largest peak memory of one program's runs.
Cost summary(std::vector<Cost> runs) {
  Cost result;
  std::vector<double> cpu;
  for (const Cost& one : runs) {
    cpu.push_back(one.cpu_seconds);
    result.max_rss_kib = std::max(result.max_rss_kib, one.max_rss_kib);
  }
  std::sort(cpu.begin(), cpu.end());
  result.cpu_seconds = cpu[cpu.size() / 2];
  return result;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void print(const char* who, const Cost& cost) {
  std::printf("  %-34s cpu %.3f s (median of %d)  max RSS %.1f MiB\n", who, cost.cpu_seconds, kRuns,
              static_cast<double>(cost.max_rss_kib) / 1024.0);
}

}  // namespace

// Both players on the CPU the bench started on: moved between cores, a
// process this short pays for cold caches and clock changes by chance, and
// the ratio wandered by a third from one bench run to the next.
void stay_on_one_cpu() {
  const int cpu = sched_getcpu();
  if (cpu < 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
}

int main() {
  stay_on_one_cpu();
  char pattern[] = "/tmp/mp3-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  const std::string song = (dir / "minute.mp3").string();
  const std::string make = std::string("'") + CUEDECK_TONE_SCRIPT + "' 60 '" + song + "' 440 Bench Cuedeck";
  std::printf("player_bench: decoding one minute (44.1 kHz stereo, 128 kbit/s), output discarded\n");
  if (std::system(make.c_str()) != 0) {
    std::printf("  could not generate the song (is lame installed?)\n");
    return 1;
  }

  const std::vector<std::string> ours_args = {CUEDECK_PLAYER_BIN, song};
  const std::vector<std::string> ours_env = {"CUEDECK_AUDIO=null"};
  const std::vector<std::string> reference_args = {kReferencePlayer, "-q", "-o", "dummy", song};
  const bool compare = access(kReferencePlayer, X_OK) == 0;
  // The two players take turns, so that a machine busy with other work
  // slows both alike instead of whichever ran in the busy stretch; each
  // pair gives one ratio, and the figure is their median. A first pair warms
  // the caches and is not counted.
  std::vector<Cost> ours, reference;
  std::vector<double> ratios;
  for (int i = 0; i <= kRuns; ++i) {
    Cost one, other;
    if (!measure(ours_args, ours_env, &one)) {
      std::printf("  mp3 failed on the generated song\n");
      return 1;
    }
    if (compare && !measure(reference_args, {}, &other)) {
      std::printf("  %s -q -o dummy failed on the generated song\n", kReferencePlayer);
      return 1;
    }
    if (i == 0) continue;
    ours.push_back(one);
    if (!compare) continue;
    reference.push_back(other);
    if (other.cpu_seconds > 0) ratios.push_back(one.cpu_seconds / other.cpu_seconds);
  }
  print("mp3 (CUEDECK_AUDIO=null)", summary(ours));
  if (!compare) {
    std::printf("  %s not installed: no comparison\n", kReferencePlayer);
  } else {
    print("mpg123 -q -o dummy (reference)", summary(reference));
    if (!ratios.empty()) {
      std::printf("  CPU ratio mp3 / reference: %.2f (median of %zu alternating pairs; at most 1.00 is the aim)\n",
                  median(ratios), ratios.size());
    }
  }
  std::filesystem::remove_all(dir);
  return 0;
}
