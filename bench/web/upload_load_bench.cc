// Load on the guest page: 50 guests upload a 5 MB song each, all at once,
// over loopback to the real cuedeck-web. Meanwhile an intake moves every
// *.mp3 it lists out of the upload folder with the drive layer's own move,
// as the service does, and checks each song it sees against the checksum
// of what was sent: a song seen before it is complete is a failure. The
// server's resident memory is sampled throughout; it must stay under
// kMemoryBound, whatever the songs' total size.
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/web_process.h"
#include "base/fnv_hash.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "support/temp_drive.h"
#include "support/silent_mpeg_audio.h"
#include "support/file_text.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using cuedeck::testing::read_file;

constexpr int kGuests = 50;
constexpr std::size_t kSongBytes = 5u << 20;
constexpr long kMemoryBoundKiB = 64 * 1024;

std::uint64_t checksum(std::string_view bytes) { return cuedeck::fnv1a_64(bytes); }

using Server = cuedeck::testing::PageServer;

Server start_server(const fs::path& drive) {
  const std::vector<std::string> environment = {"CUEDECK_DRIVE_C=" + drive.string(), "CUEDECK_WEB_LISTEN=127.0.0.1:0",
                                                "CUEDECK_WEB_KEEP_FREE_MB=0", "CUEDECK_SETTLE_SECONDS=0", "HOME=/tmp",
                                                // Every guest comes from loopback here: the limits per
                                                // address would refuse the crowd this bench measures.
                                                "CUEDECK_WEB_PER_ADDRESS=1000", "CUEDECK_WEB_PER_ADDRESS_HOUR=1000",
                                                // One song each, all at once: nothing for the fair share to hold.
                                                "CUEDECK_WEB_FAIR_SHARE=off"};
  return cuedeck::testing::start_page_server(CUEDECK_WEB_PROGRAM, environment, STDERR_FILENO);
}

// Every guest's upload, sent at the same moment.
struct UploadRun {
  std::vector<double> seconds;  // per upload
  std::vector<int> statuses;
  double total = 0;
};

UploadRun upload_at_once(int port, const std::vector<std::string>& songs) {
  UploadRun run{std::vector<double>(kGuests, 0), std::vector<int>(kGuests, 0), 0};
  std::atomic<int> ready{0};
  const auto start = Clock::now();
  std::vector<std::thread> guests;
  for (int i = 0; i < kGuests; ++i) {
    guests.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(120, 0);
      client.set_write_timeout(120, 0);
      httplib::MultipartFormDataItems items = {
          {"file", songs[static_cast<std::size_t>(i)], "guest " + std::to_string(i) + ".mp3", "audio/mpeg"}};
      ++ready;
      while (ready < kGuests) std::this_thread::yield();
      const auto began = Clock::now();
      auto answer = client.Post("/api/upload", items);
      run.seconds[static_cast<std::size_t>(i)] = std::chrono::duration<double>(Clock::now() - began).count();
      run.statuses[static_cast<std::size_t>(i)] = answer ? answer->status : -1;
    });
  }
  for (auto& guest : guests) guest.join();
  run.total = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

// The intake: whatever the listing shows is taken, as the service does.
class Intake {
 public:
  Intake(fs::path upload, fs::path queue, const std::map<std::string, std::uint64_t>& expected)
      : upload_(std::move(upload)), queue_(std::move(queue)), expected_(expected), thread_([this] { run(); }) {}
  ~Intake() { stop(); }

  // Waits a while for the last songs, then stops.
  void finish() {
    for (int i = 0; i < 500 && !all_taken(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stop();
  }
  int seen_incomplete() const { return seen_incomplete_; }
  bool taken_whole(const std::string& name) const {
    const auto found = taken_whole_.find(name);
    return found != taken_whole_.end() && found->second;
  }

 private:
  void run() {
    while (!done_) {
      for (const auto& entry : cuedeck::dos::match_entries(upload_, "*.mp3", true)) {
        const auto sum = expected_.find(entry.dos_name);
        const bool whole = sum != expected_.end() && checksum(read_file(entry.host_path())) == sum->second;
        const bool moved = cuedeck::dos::move_entry(entry, queue_, "", std::chrono::seconds(0), nullptr, nullptr);
        std::lock_guard lock(mutex_);
        if (!whole) ++seen_incomplete_;
        if (moved) taken_whole_[entry.dos_name] = whole;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  bool all_taken() {
    std::lock_guard lock(mutex_);
    return taken_whole_.size() == expected_.size();
  }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

  fs::path upload_, queue_;
  const std::map<std::string, std::uint64_t>& expected_;
  std::mutex mutex_;
  std::map<std::string, bool> taken_whole_;
  int seen_incomplete_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The server's resident memory, sampled until stopped.
class MemoryWatch {
 public:
  explicit MemoryWatch(pid_t pid) : pid_(pid), idle_kib_(cuedeck::testing::status_kib(pid, "VmRSS:")), peak_kib_(idle_kib_) {
    thread_ = std::thread([this] {
      while (!done_) {
        peak_kib_ = std::max(peak_kib_.load(), cuedeck::testing::status_kib(pid_, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  ~MemoryWatch() { stop(); }
  void stop() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }
  long idle_kib() const { return idle_kib_; }
  long peak_kib() const { return peak_kib_; }

 private:
  pid_t pid_;
  long idle_kib_;
  std::atomic<long> peak_kib_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace

int main() {
  using namespace cuedeck;
  // A refused upload's connection may close under its sender: that upload
  // counts as not accepted rather than ending the bench.
  ::signal(SIGPIPE, SIG_IGN);
  testing::TempDrive drive;
  drive.make_folder("mp3serv/upload");
  drive.make_folder("mp3serv/playing");
  const fs::path upload = drive / "mp3serv/upload", queue = drive / "mp3serv";

  std::vector<std::string> songs;
  std::map<std::string, std::uint64_t> expected;
  for (int i = 0; i < kGuests; ++i) {
    songs.push_back(testing::silent_mpeg_audio_of_size(kSongBytes, static_cast<std::uint32_t>(i + 1)));
    expected["guest " + std::to_string(i) + ".mp3"] = checksum(songs.back());
  }
  Server server = start_server(drive.root());
  MemoryWatch memory(server.process.pid());
  Intake intake(upload, queue, expected);
  UploadRun run = upload_at_once(server.port, songs);
  intake.finish();
  memory.stop();
  const long high_water = cuedeck::testing::status_kib(server.process.pid(), "VmHWM:");
  server.process.signal(SIGTERM);
  server.process.wait();

  int accepted = 0, arrived_whole = 0;
  for (int status : run.statuses) accepted += status == 200 ? 1 : 0;
  for (const auto& [name, sum] : expected) {
    const auto file = queue / name;
    if (fs::exists(file) && checksum(read_file(file)) == sum && intake.taken_whole(name)) ++arrived_whole;
  }
  std::sort(run.seconds.begin(), run.seconds.end());
  const int seen_incomplete = intake.seen_incomplete();
  std::printf("cuedeck-web upload load: %d guests x %zu MiB at once on loopback\n", kGuests, kSongBytes >> 20);
  std::printf("  accepted %d/%d, arrived whole (checksums) %d/%d, seen by the intake before complete: %d\n", accepted,
              kGuests, arrived_whole, kGuests, seen_incomplete);
  std::printf("  all done in %.2f s (%.0f MiB/s); per upload: median %.2f s, slowest %.2f s\n", run.total,
              kGuests * static_cast<double>(kSongBytes >> 20) / run.total, run.seconds[kGuests / 2], run.seconds.back());
  std::printf("  server memory: idle %ld KiB, peak resident %ld KiB sampled, %ld KiB high-water; bound %ld KiB\n",
              memory.idle_kib(), memory.peak_kib(), high_water, kMemoryBoundKiB);
  const bool ok = accepted == kGuests && arrived_whole == kGuests && seen_incomplete == 0 && high_water < kMemoryBoundKiB;
  std::printf("  %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
