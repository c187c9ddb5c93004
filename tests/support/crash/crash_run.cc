// The harness loop. Every kill is made on a frozen process tree and logged
// while it is frozen, so the log says exactly which player (if any) was
// alive at that kill.
#include "crash_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "crash_drive.h"
#include "crash_events.h"
#include "crash_song.h"
#include "process_tree.h"
#include "service_process.h"
#include "song_uploader.h"
#include "tmpfs_mount.h"

namespace cuedeck::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A stopping service ends its command within a fraction of a second; a
// sanitizer build or a loaded machine may take far longer.
constexpr auto kStopLimit = 60s;
constexpr auto kReapLimit = 10s;
// How long the history must stay unchanged, with the idle message as its last line, before drain
// takes the queue as played out.
constexpr auto kQuietIdle = 4s;
// SIGTERM is 15, so this is 143, the way a shell reports a command ended by that signal.
constexpr int kSigterm = 128 + SIGTERM;

// Line ends at the close of the text are dropped first, so "a\r\nb\r\n" gives "b" and not an empty
// line. A text that is empty or holds only line ends gives "".
std::string last_line(const std::string& text) {
  std::string_view rest = text;
  while (rest.ends_with('\n') || rest.ends_with('\r')) rest.remove_suffix(1);
  const std::size_t start = rest.find_last_of("\r\n");
  return std::string(start == std::string_view::npos ? rest : rest.substr(start + 1));
}

std::string header_of(const fs::path& file) { return read_file(file).substr(0, 96); }

// The kernel ends each argument in cmdline with a zero byte, the program's own name coming first.
// For "mp3\0song.mp3\0" the first zero is at 3 and the next at 12, so 8 characters from 4 on are
// taken. A process that has gone or has no argument gives "".
std::string first_argument_of(pid_t pid) {
  const std::string command_line = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  const std::size_t start = command_line.find('\0');
  if (start == std::string::npos) return "";
  return command_line.substr(start + 1, command_line.find('\0', start + 1) - start - 1);
}

// Good for one run: the clock starts at construction, and run() moves the stop faults out at the
// end. The options are held by reference and must outlive the object.
class CrashRun {
 public:
  explicit CrashRun(const CrashOptions& options)
      : options_(options), drive_(options.bin_dir, options.player_dir), random_(options.seed) {}

  // Also runs when run() throws. The members are destroyed only after this body, so the service's
  // processes are killed and given time to be reaped before the mount and then the drive are taken
  // away.
  ~CrashRun() {
    for (const pid_t pid : descendants_of(::getpid())) ::kill(pid, SIGKILL);
    service_.reset();
    reap_everything(kReapLimit);
  }

  CrashReport run() {
    if (options_.keep_drive) {
      drive_.keep();
      report_.kept_at = drive_.base().string();
    }
    if (options_.upload_on_own_file_system) {
      // Mounted before the uploader and the service start, so that both see the folder on its own
      // file system from their first file on. If mounting fails, the run ends as skipped with
      // nothing started.
      mount_ = std::make_unique<TmpfsMount>(drive_.upload());
      if (!mount_->mounted()) {
        report_.skipped = mount_->error();
        return report_;
      }
    }
    // When the service is killed, its children pass to the nearest subreaper. With this process in
    // that role they remain among its descendants, where check_stop and the destructor look for
    // them.
    if (!become_subreaper()) {
      report_.notes.push_back("could not become the subreaper of the service's processes");
    }
    // Running processes are matched by comparing path strings, so links and relative parts must be
    // resolved first. A missing program throws here, before anything is started.
    interpreter_ = fs::canonical(drive_.program("cuedeck-cmd")).string();
    player_ = fs::canonical(drive_.player()).string();

    // The uploader gets a seed of its own derived from the run's, so the one seed in the report
    // sets both random sequences.
    SongUploader uploader(drive_.upload(), options_.seed ^ 0x9E3779B97F4A7C15ull);
    uploader.start();
    start_service();
    kill_at_random(options_.kills);
    // Uploads go on throughout the kills but must end before the drain, or new songs could keep
    // the queue from running empty.
    uploader.stop();
    if (!uploader.error().empty()) report_.notes.push_back("uploading stopped early: " + uploader.error());
    progress("draining the queue");
    drain();
    // Numbered after the last random kill and logged like one, but left out of the kill figures:
    // with 200 kills asked for, this stop is number 201.
    final_stop(options_.kills + 1);
    progress("accounting");

    // Taken only after the final stop, so the service is no longer moving or playing songs while
    // the files are read. The stop faults are added afterwards, because account sees only the
    // record.
    report_.tally = account(collect(uploader.uploads()));
    for (auto& fault : stop_faults_) report_.tally.faults.push_back(std::move(fault));
    report_.seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    return report_;
  }

 private:
  void progress(const std::string& what) const {
    if (!options_.progress) return;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    *options_.progress << "  " << static_cast<int>(seconds) << " s: " << what << "\n" << std::flush;
  }

  void start_service() {
    service_.reset();
    std::error_code none_yet;
    const auto written = fs::file_size(drive_.service_log(), none_yet);
    // Before the first start there is no log file, and the failed size query then means the output
    // begins at 0.
    output_start_ = none_yet ? 0 : written;
    service_ = std::make_unique<ServiceProcess>(drive_.program("cuedeck").string(), drive_.environment(),
                                                drive_.root().string(), drive_.service_log().string());
    if (!service_->started()) throw std::runtime_error("cannot start " + drive_.program("cuedeck").string());
  }

  // The last line the current run of the service wrote (the log holds
  // every run's output).
  std::string last_output() const {
    const std::string output = read_file(drive_.service_log());
    return output.size() > output_start_ ? last_line(output.substr(output_start_)) : "";
  }

  // Counts the starts after the first, whether a kill, a stop or the service's own exit made them
  // necessary.
  void restart() {
    start_service();
    ++report_.restarts;
  }

  void kill_at_random(int kills) {
    // Only a strike that found its victim moves the count on. A miss is tried again with a newly
    // picked target and the same number, so the logged kills run from 1 upwards without gaps.
    for (int done = 0; done < kills;) {
      pause();
      restart_if_ended(done);
      const Target target = pick_target();
      if (strike(target, done + 1)) {
        ++report_.kills[static_cast<std::size_t>(target)];
        ++done;
        if (done % 50 == 0) progress(std::to_string(done) + " kills made");
      } else {
        ++report_.missed;
      }
    }
  }

  // Mostly 0-300 ms; now and then a calm stretch in which whole songs play.
  void pause() {
    int milliseconds = std::uniform_int_distribution<int>(0, 300)(random_);
    // Rolls 0 to 3, four rounds in a hundred, lengthen the pause to between 1000 and 3300 ms.
    if (std::uniform_int_distribution<int>(0, 99)(random_) < 4) {
      milliseconds += std::uniform_int_distribution<int>(1000, 3000)(random_);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  // The bounds add up: 35 in 100 go to the service, 25 each to the interpreter and the player, and
  // 15 to SIGTERM. A roll of 59 is thus still the interpreter and 60 the player.
  Target pick_target() {
    const int roll = std::uniform_int_distribution<int>(0, 99)(random_);
    if (roll < 35) return Target::service;
    if (roll < 60) return Target::interpreter;
    if (roll < 85) return Target::player;
    return Target::sigterm;
  }

  // False means that no victim came along and that nothing was logged or killed. That happens only
  // for the interpreter and the player; the other two targets are the service itself.
  bool strike(Target target, int number) {
    switch (target) {
      case Target::service: return kill_service(number);
      case Target::interpreter: return kill_child(number, interpreter_, target);
      case Target::player: return kill_child(number, player_, target);
      case Target::sigterm: return stop_service(number);
    }
    return false;
  }

  // A service that ended without being told is restarted, as its unit would.
  void restart_if_ended(int kills_done) {
    reap_orphans(service_->pid());
    const auto status = service_->poll_exit();
    if (!status) return;
    // The note has to be made before the restart, because start_service moves the point from which
    // last_output reads.
    report_.notes.push_back("the service ended by itself with status " + std::to_string(*status) +
                            " after kill " + std::to_string(kills_done) + "; its last output: \"" +
                            last_output() + "\"; the history's last line: \"" +
                            last_line(read_file(drive_.history())) + "\"");
    reap_everything(kReapLimit);
    restart();
  }

  // To be called while the tree is frozen and before the signal is sent: the players' arguments
  // come from /proc, which no longer has them once a process is gone. The kill and the files seen
  // go out in one append, with the kill first.
  void log_kill(int number, Target target, const FrozenTree& tree) {
    KillEvent kill{number, std::string(target_name(target)), tree.pids(), {}};
    for (const pid_t pid : service_children(tree, player_)) {
      kill.players.push_back({pid, first_argument_of(pid)});
    }
    std::vector<Event> events{kill};
    const std::pair<const char*, fs::path> folders[] = {
        {"upload", drive_.upload()}, {"queue", drive_.service()}, {"play", drive_.playing()}};
    for (const auto& [place, folder] : folders) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        // The service folder, listed here as the queue, also contains the upload and playing
        // folders.
        if (entry.is_directory(ignored)) continue;
        const std::string name = entry.path().filename().string();
        events.push_back(SeenFile{number, place, name, song_id_from_header(header_of(entry.path()))});
      }
    }
    // A song cut off by an unlogged kill could not be told from a lost one, so the run is given
    // up.
    if (!append_events(drive_.events_log().string(), events)) throw std::runtime_error("cannot log a kill");
  }

  bool kill_service(int number) {
    {
      // The scope ends the tree's life once the kill is made, before the waiting below begins.
      FrozenTree tree;
      log_kill(number, Target::service, tree);
      tree.kill_all();
    }
    service_->wait_exit(kReapLimit);
    if (!reap_everything(kReapLimit)) report_.notes.push_back("processes of a killed service lingered");
    restart();
    return true;
  }

  // Only the service's own children: a sanitizer's helper process, cloned
  // from a command at its exit, runs the same program one level further down.
  std::vector<pid_t> service_children(const FrozenTree& tree, const std::string& executable) const {
    const std::vector<pid_t> children = children_of(service_->pid());
    std::vector<pid_t> found;
    for (const pid_t pid : tree.running(executable)) {
      if (std::find(children.begin(), children.end(), pid) != children.end()) found.push_back(pid);
    }
    return found;
  }

  // A cheap look without freezing anything, so that kill_child can poll often without holding up
  // the service.
  bool service_child_runs(const std::string& executable) const {
    for (const pid_t pid : children_of(service_->pid())) {
      if (executable_of(pid) == executable) return true;
    }
    return false;
  }

  // Waits up to a second for a command or player to come along, then lets
  // a random part of its run pass before the kill.
  bool kill_child(int number, const std::string& executable, Target target) {
    // In microseconds: a player may run up to 30 ms more before the kill, an interpreter only up
    // to half a millisecond.
    const auto latest_pause = target == Target::player ? 30'000 : 500;
    const auto deadline = Clock::now() + 1s;
    while (Clock::now() < deadline) {
      if (service_child_runs(executable)) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, latest_pause)(random_)));
        FrozenTree tree;
        // The child seen above may have ended during the sleep, so it is looked up again now that
        // nothing can change. If none is left, polling goes on until the deadline.
        const auto found = service_children(tree, executable);
        if (!found.empty()) {
          log_kill(number, target, tree);
          // Only the first match dies, and the service lives on. Should it end because of this,
          // restart_if_ended notices in the next round.
          tree.kill(found.front());
          return true;
        }
      }
      std::this_thread::sleep_for(200us);
    }
    return false;
  }

  bool stop_service(int number) {
    {
      // The signal is sent while the tree is still frozen, so the log shows what was running when
      // the service was told to stop. The tree must be gone before check_stop, since the service
      // has to run again in order to end.
      FrozenTree tree;
      log_kill(number, Target::sigterm, tree);
      ::kill(service_->pid(), SIGTERM);
    }
    check_stop(number);
    restart();
    return true;
  }

  // After SIGTERM: status 143, and nothing the service started left running.
  void check_stop(int number) {
    const std::string at = "at kill " + std::to_string(number);
    const auto status = service_->wait_exit(kStopLimit);
    if (!status) {
      stop_fault("the service did not end within 60 s of SIGTERM " + at);
    } else if (*status != kSigterm) {
      stop_fault("the service ended with status " + std::to_string(*status) + " after SIGTERM " + at +
                 ", not 143; its last output: \"" + last_output() + "\"");
    }
    // Children may need a moment to finish after the service itself. Each round reaps those that
    // have exited before the list is taken anew.
    const auto deadline = Clock::now() + 2s;
    std::vector<pid_t> left = descendants_of(::getpid());
    while (!left.empty() && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      reap_orphans(-1);
      left = descendants_of(::getpid());
    }
    if (!left.empty()) {
      std::string programs;
      for (const pid_t pid : left) programs += " " + fs::path(executable_of(pid)).filename().string();
      stop_fault(std::to_string(left.size()) + " process(es) still ran 2 s after the service stopped " + at +
                 ":" + programs);
    }
    // Whatever overstayed has been reported by now and is killed, so that it cannot disturb the
    // next start in the same drive.
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    reap_everything(kReapLimit);
  }

  void stop_fault(std::string detail) {
    stop_faults_.push_back({FaultKind::bad_stop, -1, std::move(detail)});
  }

  // Counts by extension alone and looks at no content; the result serves only to set the time
  // limit of the drain.
  int waiting_songs() const {
    int count = 0;
    for (const fs::path& folder : {drive_.upload(), drive_.service()}) {
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        if (entry.path().extension() == ".mp3" || entry.path().extension() == ".MP3") ++count;
      }
    }
    return count;
  }

  // Until the service has sat idle, with nothing new in its history, for a
  // few idle passes: every song it can still take has been played.
  void drain() {
    restart_if_ended(options_.kills);
    const int waiting = waiting_songs();
    // The limit grows with the backlog: 30 waiting songs give 120 + 60 = 180 seconds.
    const auto limit = 120s + 2s * waiting;
    const auto deadline = Clock::now() + limit;
    std::string history = read_file(drive_.history());
    auto changed = Clock::now();
    for (;;) {
      std::this_thread::sleep_for(200ms);
      restart_if_ended(options_.kills);
      std::string now = read_file(drive_.history());
      if (now != history) {
        history = std::move(now);
        changed = Clock::now();
      }
      // Both conditions are needed. The idle message alone may be followed by a song taken up a
      // moment later, and a quiet history alone may just mean a long song is playing.
      if (last_line(history).find("Ran out of Mp3's") != std::string::npos &&
          Clock::now() - changed >= kQuietIdle) {
        return;
      }
      // Running out of time is only noted. The run goes on to the final stop, and songs still in
      // the folders are accounted for like the rest.
      if (Clock::now() > deadline) {
        report_.notes.push_back(
            "the queue had not drained " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
            " s after the last kill");
        return;
      }
    }
  }

  // Like stop_service but without the restart, so the folders stay as the stop left them until
  // collect reads them.
  void final_stop(int number) {
    {
      FrozenTree tree;
      log_kill(number, Target::sigterm, tree);
      ::kill(service_->pid(), SIGTERM);
    }
    check_stop(number);
  }

  RunRecord collect(std::vector<Upload> uploads) const {
    RunRecord record;
    record.uploads = std::move(uploads);
    record.event_log = read_file(drive_.events_log());
    record.history = read_file(drive_.history());
    const std::pair<Place, fs::path> folders[] = {
        {Place::upload, drive_.upload()}, {Place::queue, drive_.service()}, {Place::play, drive_.playing()}};
    for (const auto& [place, folder] : folders) {
      // Unlike in log_kill, a folder that cannot be read throws here: passing over it would make
      // its waiting songs look lost.
      for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) continue;
        record.final_files.push_back({place, entry.path().filename().string(), read_file(entry.path())});
      }
    }
    return record;
  }

  const CrashOptions& options_;
  const Clock::time_point started_ = Clock::now();
  CrashDrive drive_;
  std::unique_ptr<TmpfsMount> mount_;  // after the drive: unmounted before it is removed
  std::unique_ptr<ServiceProcess> service_;
  std::uintmax_t output_start_ = 0;  // where the current run's output begins
  std::mt19937_64 random_;
  std::string interpreter_;
  std::string player_;
  CrashReport report_;
  std::vector<Fault> stop_faults_;
};

// A variable that is set but empty counts as unset. Base 0 lets the text choose its notation: "16"
// and "0x10" are both 16, while "010" is 8.
std::uint64_t seed_from_environment() {
  if (const char* text = std::getenv("CUEDECK_CRASH_SEED"); text && *text) {
    return std::strtoull(text, nullptr, 0);
  }
  return std::random_device{}();
}

}  // namespace

// The event log and the report both use these names.
std::string_view target_name(Target target) {
  switch (target) {
    case Target::service: return "service";
    case Target::interpreter: return "interpreter";
    case Target::player: return "player";
    case Target::sigterm: return "sigterm";
  }
  return "?";
}

CrashReport run_crash(const CrashOptions& options) { return CrashRun(options).run(); }

CrashOptions options_from_environment(int default_kills) {
  CrashOptions options;
  options.kills = default_kills;
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all leave the default in
  // place.
  if (const char* text = std::getenv("CUEDECK_CRASH_KILLS"); text && std::atoi(text) > 0) {
    options.kills = std::atoi(text);
  }
  options.seed = seed_from_environment();
  // Being set is enough: even an empty value or "0" keeps the drive.
  options.keep_drive = std::getenv("CUEDECK_CRASH_KEEP") != nullptr;
  return options;
}

}  // namespace cuedeck::testing
