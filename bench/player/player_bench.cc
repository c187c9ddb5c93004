// Benchmark: CPU time and peak memory of decoding one generated minute with
// `mp3` (CUEDECK_AUDIO=null) against the reference command-line player on the
// same file with its discarding output, measured per child with wait4() in
// alternating runs on one CPU: with levelling off, with the song measured
// before it starts, and with its loudness measured earlier (kept with the
// file, as for a song measured while another played).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
  double wall_seconds = 0;  // exec to exit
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
  const auto started = std::chrono::steady_clock::now();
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
  cost->wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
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

struct Comparison {
  bool ran = false;
  Cost ours, reference;
  double cpu_ratio = 0;
};

// The two players take turns, so that a machine busy with other work
// slows both alike instead of whichever ran in the busy stretch; each
// pair gives one ratio, and the figure is their median. A first pair warms
// the caches and is not counted. An empty `reference` runs ours alone.
template <typename BeforeRun>
Comparison compare_with_reference(const std::vector<std::string>& ours_args, const std::vector<std::string>& ours_env,
                                  BeforeRun before_run, const std::vector<std::string>& reference_args) {
  std::vector<Cost> ours, reference;
  std::vector<double> ratios;
  for (int i = 0; i <= kRuns; ++i) {
    Cost one, other;
    before_run();
    if (!measure(ours_args, ours_env, &one)) return {};
    if (!reference_args.empty() && !measure(reference_args, {}, &other)) return {};
    if (i == 0) continue;
    ours.push_back(one);
    if (reference_args.empty()) continue;
    reference.push_back(other);
    if (other.cpu_seconds > 0) ratios.push_back(one.cpu_seconds / other.cpu_seconds);
  }
  Comparison result;
  result.ran = true;
  result.ours = summary(ours);
  if (!reference.empty()) result.reference = summary(reference);
  if (!ratios.empty()) result.cpu_ratio = median(ratios);
  return result;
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

// The minute with levelling off, with the song measured before it starts,
// and with its loudness measured earlier; false when a player failed.
bool bench_levelling(const std::string& song, bool compare) {
  struct Variant {
    const char* name;
    const char* loudness;
    bool keep_record;  // else the kept loudness is removed before each run
  };
  const Variant variants[] = {
      {"mp3, levelling off", "CUEDECK_LOUDNESS=off", true},
      {"mp3, levelled, measured at start", "CUEDECK_LOUDNESS=-16", false},
      {"mp3, levelled, measured earlier", "CUEDECK_LOUDNESS=-16", true},
  };
  bool reference_shown = false;
  for (const Variant& variant : variants) {
    const auto before_run = [&] {
      if (!variant.keep_record) removexattr(song.c_str(), "user.cuedeck.loudness");
    };
    const Comparison result =
        compare_with_reference({CUEDECK_PLAYER_BIN, song}, {"CUEDECK_AUDIO=null", variant.loudness}, before_run,
                               compare ? std::vector<std::string>{kReferencePlayer, "-q", "-o", "dummy", song}
                                       : std::vector<std::string>{});
    if (!result.ran) {
      std::printf("  %s failed on the generated song\n", variant.name);
      return false;
    }
    print(variant.name, result.ours);
    if (!compare) continue;
    if (!reference_shown) print("mpg123 -q -o dummy (reference)", result.reference);
    reference_shown = true;
    std::printf("    CPU ratio to the reference: %.2f (median of %d alternating pairs; at most 1.00 is the aim"
                " with levelling off), peak memory ratio %.2f (target <= 1.20)\n",
                result.cpu_ratio, kRuns,
                static_cast<double>(result.ours.max_rss_kib) / static_cast<double>(result.reference.max_rss_kib));
  }
  return true;
}

// Start-up: a song of one frame's length, so that exec to exit is exec to
// the first decoded frame and the end.
void bench_start_up(const std::filesystem::path& dir) {
  const std::string blip = (dir / "blip.mp3").string();
  if (std::system((std::string("'") + CUEDECK_TONE_SCRIPT + "' 0.03 '" + blip + "' 440").c_str()) != 0) return;
  std::vector<double> start_ratios, ours_start, reference_start;
  for (int i = 0; i <= 3 * kRuns; ++i) {
    Cost one, other;
    if (!measure({CUEDECK_PLAYER_BIN, blip}, {"CUEDECK_AUDIO=null"}, &one) ||
        !measure({kReferencePlayer, "-q", "-o", "dummy", blip}, {}, &other)) {
      std::printf("  a player failed on the one-frame song\n");
      break;
    }
    if (i == 0) continue;
    ours_start.push_back(one.wall_seconds);
    reference_start.push_back(other.wall_seconds);
    start_ratios.push_back(one.wall_seconds / other.wall_seconds);
  }
  if (!start_ratios.empty()) {
    std::printf("  exec to first decoded frame and exit: mp3 %.2f ms, reference %.2f ms, ratio %.2f (median of %zu pairs; target <= 1.10)\n",
                median(ours_start) * 1e3, median(reference_start) * 1e3, median(start_ratios), start_ratios.size());
  }
}

// Silent output against discarded output, on five seconds of song: the
// pacing's own cost.
void bench_silent_output(const std::filesystem::path& dir) {
  const std::string five = (dir / "five.mp3").string();
  if (std::system((std::string("'") + CUEDECK_TONE_SCRIPT + "' 5 '" + five + "' 440").c_str()) != 0) return;
  std::vector<Cost> silent, discarded;
  for (int i = 0; i < 3; ++i) {
    Cost one, other;
    if (!measure({CUEDECK_PLAYER_BIN, five}, {"CUEDECK_AUDIO=silent"}, &one) ||
        !measure({CUEDECK_PLAYER_BIN, five}, {"CUEDECK_AUDIO=null"}, &other)) {
      std::printf("  mp3 failed on the five-second song\n");
      return;
    }
    silent.push_back(one);
    discarded.push_back(other);
  }
  const Cost a = summary(silent), b = summary(discarded);
  std::printf("  five seconds silent: cpu %.4f s, wall %.2f s; null: cpu %.4f s; silent / null CPU %.2f (target <= 1.30)\n",
              a.cpu_seconds, silent[1].wall_seconds, b.cpu_seconds,
              b.cpu_seconds > 0 ? a.cpu_seconds / b.cpu_seconds : 0.0);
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
  const bool compare = access(kReferencePlayer, X_OK) == 0;
  if (!compare) std::printf("  %s not installed: no comparison\n", kReferencePlayer);
  if (!bench_levelling(song, compare)) return 1;
  if (compare) bench_start_up(dir);
  bench_silent_output(dir);
  std::filesystem::remove_all(dir);
  return 0;
}
