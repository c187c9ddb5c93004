// Whole-service figures: the time from one song's end to the next song's
// start, as a multiple of one bare process spawn (/bin/true) timed in the
// same run, and the CPU the service (with its commands) uses while idle.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kStartsBetweenSongs = 14;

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

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; }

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
  std::vector<std::string> env(const std::string& bin, const std::string& player_dir,
                               int settle_seconds) const {
    return {"CUEDECK_DRIVE_C=" + (root / "drive_c").string(), "COMSPEC=" + bin + "/cuedeck-cmd",
            "PATH=" + player_dir + ":/usr/bin:/bin",
            "CUEDECK_SETTLE_SECONDS=" + std::to_string(settle_seconds),
            "CUEDECK_BENCH_LOG=" + (root / "stamps.log").string(), "HOME=" + root.string()};
  }
};

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Peak resident memory of a running process, in KiB.
long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Settled songs: changed two hours ago, long past any settle time. Songs
// still being written are held open for writing for as long as the
// returned descriptors are: a writer that pauses, as far as any settle
// rule can tell.
std::vector<int> make_songs(const fs::path& folder, const std::string& prefix, int count, bool settled) {
  const timespec old[2] = {{time(nullptr) - 7200, 0}, {time(nullptr) - 7200, 0}};
  std::vector<int> writers;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%05d.mp3", prefix.c_str(), i);
    const fs::path path = folder / name;
    const std::string content = std::to_string(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    (void)!::write(fd, content.data(), content.size());
    if (settled) {
      ::close(fd);
      utimensat(AT_FDCWD, path.c_str(), old, 0);
    } else {
      writers.push_back(fd);
    }
  }
  return writers;
}

struct GapResult {
  double gap = 0;  // median, seconds
  std::vector<double> gaps;
  long peak_kib = -1;
  std::string screen;  // what the service wrote, when nothing played
};

// Plays `plays` songs out of `queued` (all settled), with `held` uploads
// that stay within the settle time for the whole run.
GapResult song_gap(const std::string& bin, const std::string& player_dir, int queued, int plays,
                   int held) {
  Drive drive;
  make_songs(drive.root / "drive_c/mp3serv", "song", queued, true);
  const std::vector<int> writers = make_songs(drive.root / "drive_c/mp3serv/upload", "upload", held, false);
  const pid_t pid = start_service(bin + "/cuedeck", drive.env(bin, player_dir, 3600),
                                  (drive.root / "screen.out").string());
  // Intro plus `plays` songs, each stamped at its start and its end.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  std::vector<double> starts, ends;
  GapResult result;
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    starts.clear();
    ends.clear();
    std::ifstream in(drive.root / "stamps.log");
    std::string what;
    double t;
    while (in >> what >> t) (what == "start" ? starts : ends).push_back(t);
    if (static_cast<int>(ends.size()) >= plays + 1) break;
  }
  result.peak_kib = peak_kib(pid);
  stop(pid);
  for (const int fd : writers) ::close(fd);
  std::vector<double> gaps;
  // From the end of song i (index 1 is the first song after the intro).
  for (std::size_t i = 1; i + 1 < starts.size() && i < ends.size(); ++i) {
    gaps.push_back(starts[i + 1] - ends[i]);
  }
  result.gaps = gaps;
  if (gaps.empty()) {
    std::ifstream screen(drive.root / "screen.out");
    result.screen = std::string((std::istreambuf_iterator<char>(screen)), {});
  } else {
    result.gap = median(gaps);
  }
  return result;
}

// The idle service on a terminal: the time from a typed q to the service's
// end (credits screen and terminate line included), in milliseconds.
double q_answer_ms(const std::string& bin, const std::string& player_dir) {
  Drive drive;
  std::vector<std::string> env = drive.env(bin, player_dir, 0);
  env.push_back("TERM=xterm");
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = bin + "/cuedeck";
  winsize size{25, 80, 0, 0};
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  // Read what it draws, so it never blocks on a full terminal.
  auto drain_for = [&](std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    char buffer[4096];
    while (Clock::now() < end) {
      pollfd fd{master, POLLIN, 0};
      if (poll(&fd, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) return;
    }
  };
  drain_for(std::chrono::seconds(3));  // into the idle wait
  int early = 0;
  if (waitpid(pid, &early, WNOHANG) == pid) {
    close(master);
    return -1;  // ended before the key: no answer to time
  }
  const auto typed = Clock::now();
  if (write(master, "q", 1) != 1) return -1;
  double answered = -1;
  const auto deadline = typed + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      answered = std::chrono::duration<double, std::milli>(Clock::now() - typed).count();
      break;
    }
    char buffer[4096];
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 1) > 0) (void)!read(master, buffer, sizeof buffer);
  }
  if (answered < 0) stop(pid);
  close(master);
  // Only an end by the key counts: its last history line is the terminate line.
  std::ifstream history(drive.root / "drive_c/mp3serv/history.txt");
  std::string line, last;
  while (std::getline(history, line)) last = line;
  if (last.find("Terminated Cuedeck") == std::string::npos) return -1;
  return answered;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path build = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path());
  const std::string bin = (build / "bin").string();
  // The uploads held open for writing take a descriptor each.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  const std::string player_dir = (build / "bench/player").string();
  // The machine's speed drifts: the spawn is timed before and after the
  // service runs, and the mean is the unit.
  const double spawn_before = bare_spawn_seconds();

  struct Case {
    const char* what;
    int queued, plays, held;
    double limit;  // against the 10-song gap; 0: none
  };
  const Case cases[] = {
      {"10 queued", 10, 9, 0, 0},
      {"1,000 queued", 1000, 10, 0, 0},
      {"10,000 queued", 10000, 10, 0, 2.5},
      {"10 queued, 10,000 uploads still being written", 10, 9, 10000, 2.0},
  };
  // Each case runs three times and its gaps are pooled: one run's few
  // gaps can catch the machine busy.
  std::vector<GapResult> results;
  for (const Case& c : cases) {
    GapResult pooled;
    std::vector<double> gaps;
    for (int run = 0; run < 3; ++run) {
      GapResult r = song_gap(bin, player_dir, c.queued, c.plays, c.held);
      gaps.insert(gaps.end(), r.gaps.begin(), r.gaps.end());
      pooled.peak_kib = std::max(pooled.peak_kib, r.peak_kib);
      if (r.gaps.empty()) pooled.screen = r.screen;
    }
    pooled.gaps = gaps;
    if (!gaps.empty()) pooled.gap = median(gaps);
    results.push_back(pooled);
  }
  const double spawn = (spawn_before + bare_spawn_seconds()) / 2;
  std::printf("service: bare spawn of /bin/true: %.3f ms\n", spawn * 1e3);
  const double base = results[0].gap;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Case& c = cases[i];
    const GapResult& r = results[i];
    if (r.gaps.empty()) {
      std::printf("service: %s: no songs played; the service wrote:\n%s\n", c.what, r.screen.c_str());
      continue;
    }
    std::printf("service: %s: song end to next song start %.2f ms = %.1f bare spawns", c.what,
                r.gap * 1e3, r.gap / spawn);
    if (i == 0) {
      // Between one song's end and the next one's start the design's cycle
      // runs 13 commands, each a start of the interpreter, the last of
      // which starts the player: 14 process starts, none cheaper than a
      // bare spawn. Each may cost what host_command_bench allows one
      // command run through the interpreter: 1.5 bare spawns.
      std::printf(" for %d process starts (target <= %.0f)", kStartsBetweenSongs, 1.5 * kStartsBetweenSongs);
    } else {
      std::printf(", %.2fx the 10-song gap", base > 0 ? r.gap / base : 0.0);
      if (c.limit > 0) std::printf(" (target <= %.1fx)", c.limit);
    }
    std::printf(", over %zu gaps; service peak memory %ld KiB\n", r.gaps.size(), r.peak_kib);
  }
  if (results[0].peak_kib > 0) {
    std::printf("service: peak memory at 10,000 queued %.2fx, at 10,000 arriving %.2fx the 10-song run"
                " (target: flat)\n",
                static_cast<double>(results[2].peak_kib) / results[0].peak_kib,
                static_cast<double>(results[3].peak_kib) / results[0].peak_kib);
  }

  {
    // The CPU of a run that waits idle for `seconds`, the commands it ran
    // included (wait4 counts the children it reaped), to the microsecond.
    auto run_cpu = [&](int seconds, bool watched) {
      Drive drive;
      std::vector<std::string> env = drive.env(bin, player_dir, 0);
      if (!watched) env.push_back("CUEDECK_TEST_UPLOAD_WATCH=off");
      const pid_t pid = start_service(bin + "/cuedeck", env, (drive.root / "screen.out").string());
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      kill(pid, SIGTERM);
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    };
    // Start-up and end cost the same in both runs of a pair: the
    // difference is the idle wait alone. On the idle pass's own timer (as
    // without inotify) three pairs of 10 s, and their median, since one
    // pair can catch the machine busy; woken by uploads, a pass lasts a
    // minute, so one pair whose difference holds two whole passes.
    const int short_run = 3;
    std::vector<double> timed;
    for (int pair = 0; pair < 3; ++pair) {
      timed.push_back(100.0 * (run_cpu(short_run + 10, false) - run_cpu(short_run, false)) / 10);
    }
    const int watched_wall = 120;
    const double watched =
        100.0 * (run_cpu(short_run + watched_wall, true) - run_cpu(short_run, true)) / watched_wall;
    std::printf("service: idle CPU (service and its commands), woken by uploads: %.4f%% of one core over %d s"
                " (target <= 0.02%%); on the pass's own timer: %.3f%%, median of 3 x 10 s; %.0fx lower"
                " (target >= 10x)\n",
                watched, watched_wall, median(timed), watched > 0 ? median(timed) / watched : 0.0);
  }
  {
    std::vector<double> answers;
    for (int i = 0; i < 3; ++i) answers.push_back(q_answer_ms(bin, player_dir));
    std::printf("service: idle, q typed to the service's end: median %.1f ms of 3 (target <= 50 ms)\n",
                median(answers));
  }
  return 0;
}
