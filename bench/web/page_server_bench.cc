// The page server against what a hostile folder and hostile clients can
// do: 100,000 junk files in the upload folder with 60 queue requests and
// 20 page loads at once; then 200 connections trickling their headers and
// 200 trickling uploads, while the page and the queue are asked every
// tenth of a second. Prints the server's peak resident memory (VmHWM) and
// the slowest answer of each; the goals are under 100 MB and under 1 s.
// A server past 2 GiB is killed, and its figure printed as such.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/web_process.h"
#include "support/temp_drive.h"
#include "support/raw_http.h"
#include "support/request_burst.h"
#include "support/slow_crowd.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kJunkFiles = 100000;
constexpr int kQueueRequests = 60;
constexpr int kPageLoads = 20;
constexpr int kSlowClients = 200;
constexpr long kMemoryGoalKiB = 100 * 1024;
constexpr long kKillAtKiB = 2 * 1024 * 1024;
constexpr double kAnswerGoalSeconds = 1.0;

using Server = cuedeck::testing::PageServer;

Server start_server(const fs::path& drive) {
  const std::vector<std::string> environment = {"CUEDECK_DRIVE_C=" + drive.string(), "CUEDECK_WEB_LISTEN=127.0.0.1:0",
                                                "CUEDECK_WEB_KEEP_FREE_MB=0", "CUEDECK_SETTLE_SECONDS=0", "HOME=/tmp"};
  return cuedeck::testing::start_page_server(CUEDECK_WEB_PROGRAM, environment);
}

// Kills the server once it passes kKillAtKiB, so a bench of an unbounded
// server cannot take the machine.
class MemoryGuard {
 public:
  explicit MemoryGuard(pid_t pid)
      : thread_([this, pid](std::stop_token stop) {
          while (!stop.stop_requested()) {
            const long resident = cuedeck::testing::status_kib(pid, "VmRSS:");
            if (resident > kKillAtKiB && !killed_.exchange(true)) ::kill(pid, SIGKILL);
            std::this_thread::sleep_for(10ms);
          }
        }) {}
  bool killed() const { return killed_; }

 private:
  std::atomic<bool> killed_{false};
  std::jthread thread_;
};

struct Burst {
  double slowest = 0;
  int answered = 0;
  int asked = 0;
};

// Every request sent at the same moment, each on a connection of its own.
Burst requests_at_once(int port) {
  Burst burst{0, 0, kQueueRequests + kPageLoads};
  for (const auto& answer : cuedeck::testing::get_at_once(port, kQueueRequests, kPageLoads)) {
    burst.slowest = std::max(burst.slowest, std::chrono::duration<double>(answer.took).count());
    burst.answered += answer.status == 200 ? 1 : 0;
  }
  return burst;
}

// The page and the queue asked in turn every tenth of a second.
Burst probes_for(int port, std::chrono::seconds how_long) {
  Burst burst;
  const auto end = Clock::now() + how_long;
  while (Clock::now() < end) {
    const auto began = Clock::now();
    const char* path = burst.asked % 2 == 0 ? "/api/queue" : "/";
    cuedeck::testing::RawAnswer answer;
    try {
      cuedeck::testing::RawConnection connection(port);
      connection.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
      answer = connection.answer(10s);
    } catch (const std::exception&) {
      // Not even connected: unanswered.
    }
    burst.slowest = std::max(burst.slowest, std::chrono::duration<double>(Clock::now() - began).count());
    ++burst.asked;
    burst.answered += answer.status == 200 ? 1 : 0;
    std::this_thread::sleep_for(100ms);
  }
  return burst;
}

void print(const char* what, const Burst& burst) {
  std::printf("  %s: %d/%d answered, slowest %.3f s (goal under %.0f s)\n", what, burst.answered, burst.asked,
              burst.slowest, kAnswerGoalSeconds);
}

bool within_goal(const Burst& burst) { return burst.answered == burst.asked && burst.slowest < kAnswerGoalSeconds; }

struct ServerRun {
  long peak_kib = 0;
  bool killed = false;
};

ServerRun stop(Server& server, const MemoryGuard& guard) {
  ServerRun run{cuedeck::testing::status_kib(server.process.pid(), "VmHWM:"), guard.killed()};
  server.process.signal(SIGTERM);
  server.process.wait();
  if (run.killed) {
    std::printf("  server memory: past %ld KiB, killed (goal under %ld KiB)\n", kKillAtKiB, kMemoryGoalKiB);
  } else {
    std::printf("  server memory: peak resident %ld KiB (goal under %ld KiB)\n", run.peak_kib, kMemoryGoalKiB);
  }
  return run;
}

bool within_goal(const ServerRun& run) { return !run.killed && run.peak_kib < kMemoryGoalKiB; }

// The junk folder and the bursts of requests.
bool junk_folder() {
  cuedeck::testing::TempDrive drive;
  drive.make_folder("mp3serv/upload");
  drive.make_folder("mp3serv/playing");
  for (int i = 0; i < kJunkFiles; ++i) {
    std::ofstream(drive / "mp3serv/upload" / ("junk-" + std::to_string(i) + ".mp3")) << "junk";
  }
  Server server = start_server(drive.root());
  MemoryGuard guard(server.process.pid());
  std::printf("  %d junk files in the upload folder; %d queue requests and %d page loads at once, three times\n",
              kJunkFiles, kQueueRequests, kPageLoads);
  bool ok = true;
  for (int round = 1; round <= 3; ++round) {
    const Burst burst = requests_at_once(server.port);
    print(("burst " + std::to_string(round)).c_str(), burst);
    ok = within_goal(burst) && ok;
  }
  return within_goal(stop(server, guard)) && ok;
}

// Slow clients, each crowd on a fresh server.
bool slow_crowd(const char* what, const std::string& head, const std::string& trickle, std::chrono::milliseconds pace) {
  cuedeck::testing::TempDrive drive;
  drive.make_folder("mp3serv/upload");
  drive.make_folder("mp3serv/playing");
  Server server = start_server(drive.root());
  MemoryGuard guard(server.process.pid());
  Burst probes;
  long opened = 0;
  {
    // The crowd from one address, the guests asking from another.
    cuedeck::testing::SlowCrowd crowd(server.port, kSlowClients, head, trickle, pace, "127.0.0.2");
    probes = probes_for(server.port, 20s);
    opened = crowd.connections();
  }
  std::printf("  %d %s from one address (%ld connections opened in all)\n", kSlowClients, what, opened);
  print("page and queue asked every 0.1 s meanwhile", probes);
  return within_goal(stop(server, guard)) && within_goal(probes);
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("cuedeck-web under a hostile folder and hostile clients\n");
  bool ok = junk_folder();
  ok = slow_crowd("connections sending a header byte every 2 s", cuedeck::testing::endless_header_head(),
                  cuedeck::testing::kEndlessHeaderTrickle, 2s) && ok;
  const std::string body(1 << 20, 'x');
  ok = slow_crowd("uploads sending a body byte every second", cuedeck::testing::upload_head(body.size()), body,
                  1s) && ok;
  std::printf("  %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
