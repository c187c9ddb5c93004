// The journal under a junk flood: 100,000 files in the upload folder that
// are no songs, of another user (so each is looked at as a copy would be).
// Prints the refusal lines the journal got in its busiest minute (the bound
// is kRefusalLinesPerMinute and one summary line) and how long an honest
// song dropped once the flood is known takes to start. Needs root, to own
// the junk as another user.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/refusal_report.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kJunk = 100'000;
constexpr uid_t kNobody = 65534;

pid_t start_service(const std::string& program, const std::vector<std::string>& env, const fs::path& journal) {
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // headless
  posix_spawn_file_actions_addopen(&actions, 2, journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Refusal lines (a file named, or a summary) in the journal so far.
int refusal_lines(const fs::path& journal) {
  std::ifstream in(journal);
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.find(") stays where it is: ") != std::string::npos ||
        line.find(" more files left in ") != std::string::npos) {
      ++count;
    }
  }
  return count;
}

int song_starts(const fs::path& stamps) {
  std::ifstream in(stamps);
  std::string what;
  double at = 0;
  int starts = 0;
  while (in >> what >> at) starts += what == "start" ? 1 : 0;
  return starts;
}

// A minimal MPEG-1 layer III stream: frames of silence at 128 kbit/s.
std::string silent_song() {
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x64';
  std::string song;
  for (int i = 0; i < 40; ++i) song += frame;
  return song;
}

}  // namespace

int main(int argc, char** argv) {
  if (::geteuid() != 0) {
    std::printf("journal flood: skipped (needs root, to own the junk as another user)\n");
    return 0;
  }
  const fs::path build = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path());
  std::string pattern = (fs::temp_directory_path() / "cuedeck-flood-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  const fs::path upload = root / "drive_c/mp3serv/upload";
  fs::create_directories(upload);
  fs::create_directories(root / "drive_c/mp3serv/playing");
  std::ofstream(root / "drive_c/mp3serv/intro.dat") << "intro";
  ::chmod(upload.c_str(), 0777);
  const timespec old[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
  for (int i = 0; i < kJunk; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.mp3", i);
    const fs::path path = upload / name;
    std::ofstream(path) << "junk";
    ::chown(path.c_str(), kNobody, kNobody);
    ::utimensat(AT_FDCWD, path.c_str(), old, 0);
  }
  const std::string bin = (build / "bin").string();
  const fs::path journal = root / "journal.txt", stamps = root / "stamps.log";
  const std::vector<std::string> env = {
      "CUEDECK_DRIVE_C=" + (root / "drive_c").string(), "COMSPEC=" + bin + "/cuedeck-cmd",
      "PATH=" + (build / "bench/player").string() + ":/usr/bin:/bin", "CUEDECK_SETTLE_SECONDS=1",
      "CUEDECK_BENCH_LOG=" + stamps.string(), "HOME=" + root.string()};
  const auto started = Clock::now();
  const pid_t pid = start_service(bin + "/cuedeck", env, journal);

  // The count every 100 ms for 65 s; the song is dropped once a pass has
  // found the flood known (the first summary line is there, and 5 s more).
  std::vector<std::pair<double, int>> samples;
  double dropped_at = -1, song_started_at = -1;
  int starts_before = 0;
  while (Clock::now() - started < 65s) {
    std::this_thread::sleep_for(100ms);
    const double now = std::chrono::duration<double>(Clock::now() - started).count();
    const int lines = refusal_lines(journal);
    samples.emplace_back(now, lines);
    if (dropped_at < 0 && lines > cuedeck::dos::kRefusalLinesPerMinute && now > 10) {
      starts_before = song_starts(stamps);
      std::ofstream(upload / "honest.mp3.part") << silent_song();
      fs::rename(upload / "honest.mp3.part", upload / "honest.mp3");
      dropped_at = now;
    } else if (dropped_at >= 0 && song_started_at < 0 && song_starts(stamps) > starts_before) {
      song_started_at = now;
    }
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  int busiest = 0;
  for (std::size_t i = 0, j = 0; j < samples.size(); ++j) {
    while (samples[j].first - samples[i].first > 60) ++i;
    busiest = std::max(busiest, samples[j].second - (i > 0 ? samples[i - 1].second : 0));
  }
  std::printf("journal flood: %d junk files of another user: %d refusal lines in the busiest minute "
              "(bound %d and one summary), %d in %.0f s\n",
              kJunk, busiest, cuedeck::dos::kRefusalLinesPerMinute, samples.empty() ? 0 : samples.back().second,
              samples.empty() ? 0.0 : samples.back().first);
  if (song_started_at >= 0) {
    std::printf("journal flood: an honest song dropped among them started %.2f s later (settle time 1 s)\n",
                song_started_at - dropped_at);
  } else {
    std::printf("journal flood: an honest song dropped among them did not start\n");
  }
  fs::remove_all(root);
  return 0;
}
