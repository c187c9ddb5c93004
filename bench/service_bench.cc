// Whole-service figures: the time from one song's end to the next song's
// start, as a multiple of one bare process spawn (/bin/true) timed in the
// same run, and the CPU the service (with its commands) uses while idle.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

pid_t start_service(const std::string& program, const std::vector<std::string>& env,
            const std::string& output) {
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

double bare_spawn_seconds() {
  std::vector<double> samples;
  for (int i = 0; i < 200; ++i) {
    const auto t0 = Clock::now();
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ);
    waitpid(pid, nullptr, 0);
    samples.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return median(samples);
}

// utime + stime of the process and its reaped children, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string f;
  long total = 0;
  for (int i = 3; i <= 17 && fields >> f; ++i) {
    if (i >= 14) total += std::stol(f);  // utime, stime, cutime, cstime
  }
  return total;
}

struct Drive {
  fs::path root;
  Drive() {
    std::string pattern = (fs::temp_directory_path() / "cuedeck-bench-XXXXXX").string();
    root = mkdtemp(pattern.data());
    fs::create_directories(root / "drive_c/mp3serv/upload");
    fs::create_directories(root / "drive_c/mp3serv/playing");
    std::ofstream(root / "drive_c/mp3serv/intro.dat") << "intro";
  }
  ~Drive() { fs::remove_all(root); }
  std::vector<std::string> env(const std::string& bin, const std::string& player_dir) const {
    return {"CUEDECK_DRIVE_C=" + (root / "drive_c").string(), "COMSPEC=" + bin + "/cuedeck-cmd",
            "PATH=" + player_dir + ":/usr/bin:/bin", "CUEDECK_SETTLE_SECONDS=0",
            "CUEDECK_BENCH_LOG=" + (root / "stamps.log").string(), "HOME=" + root.string()};
  }
};

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path build = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path());
  const std::string bin = (build / "bin").string();
  const std::string player_dir = (build / "bench/player").string();
  // The machine's speed drifts: the spawn is timed before and after the
  // service runs, and the mean is the unit.
  const double spawn_before = bare_spawn_seconds();

  {
    Drive drive;
    constexpr int kSongs = 20;
    for (int i = 0; i < kSongs; ++i) {
      std::ofstream(drive.root / ("drive_c/mp3serv/song" + std::to_string(100 + i) + ".mp3")) << i;
    }
    const pid_t pid = start_service(bin + "/cuedeck", drive.env(bin, player_dir),
                            (drive.root / "screen.out").string());
    // Wait for the queue to play out: intro plus every song stamped twice.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    std::vector<double> starts, ends;
    while (Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      starts.clear();
      ends.clear();
      std::ifstream in(drive.root / "stamps.log");
      std::string what;
      double t;
      while (in >> what >> t) (what == "start" ? starts : ends).push_back(t);
      if (static_cast<int>(ends.size()) >= kSongs + 1) break;
    }
    stop(pid);
    const double spawn = (spawn_before + bare_spawn_seconds()) / 2;
    std::printf("service: bare spawn of /bin/true: %.3f ms\n", spawn * 1e3);
    std::vector<double> gaps;
    // From the end of song i (index 1 is the first song after the intro).
    for (std::size_t i = 1; i + 1 < starts.size() && i < ends.size(); ++i) {
      gaps.push_back(starts[i + 1] - ends[i]);
    }
    if (gaps.empty()) {
      std::printf("service: song-to-song: no songs played; the service wrote:\n");
      std::ifstream screen(drive.root / "screen.out");
      std::printf("%s\n", std::string((std::istreambuf_iterator<char>(screen)), {}).c_str());
    } else {
      const double gap = median(gaps);
      std::printf("service: song end to next song start: %.2f ms = %.1f bare spawns (target <= 15), over %zu gaps\n",
                  gap * 1e3, gap / spawn, gaps.size());
    }
  }

  {
    Drive drive;
    const pid_t pid = start_service(bin + "/cuedeck", drive.env(bin, player_dir),
                            (drive.root / "screen.out").string());
    std::this_thread::sleep_for(std::chrono::seconds(3));  // into the idle wait
    const long ticks0 = cpu_ticks(pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long ticks1 = cpu_ticks(pid);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    stop(pid);
    const double cpu = static_cast<double>(ticks1 - ticks0) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::printf("service: idle CPU (service and its commands): %.2f%% of one core over %.1f s (target < 1%%)\n",
                100.0 * cpu / wall, wall);
  }
  return 0;
}
