// pulseaudio and parec as ChildPrograms of the test.
#include "sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Connecting tells a live listener from a socket file left behind, which refuses. `peer` gets the
// listener's pid, or -1 if the credentials can't be read; when the connect fails it is left as it
// was.
bool can_connect(const std::filesystem::path& socket_path, pid_t* peer = nullptr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (ok && peer) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    *peer = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 ? credentials.pid : -1;
  }
  ::close(fd);
  return ok;
}

bool on_path(const char* program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd) {
  ChildStart start{.argv = argv, .environment = environment};
  start.stdout_fd = stdout_fd;
  child_.emplace(start);
}

Program::~Program() { end(); }

// The program held so far is ended before the new one is taken over. A moved-from optional still
// holds a value, so `other` is reset, or its destructor would ask an emptied child whether it
// runs.
Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    end();
    child_ = std::move(other.child_);
    other.child_.reset();
  }
  return *this;
}

// -1 stands for no child as well as for a timeout, so wait(0ms) >= 0 asks, without blocking,
// whether the program has exited.
int Program::wait(std::chrono::milliseconds timeout) {
  return child_ ? child_->wait_exit(timeout).value_or(-1) : -1;
}

void Program::signal(int signal_number) const {
  if (child_) child_->signal(signal_number);
}

void Program::end() {
  if (child_ && child_->running()) child_->stop(3s);
}

// Failure is reported through problem_, not thrown, so callers check problem() before they use the
// server.
SoundServer::SoundServer() {
  if (!on_path("pulseaudio") || !on_path("parec")) {
    problem_ = "pulseaudio or parec is missing (Debian packages pulseaudio, pulseaudio-utils; scripts/ensure-deps.sh)";
    return;
  }
  const std::string socket = (root_ / "native").string();
  // No configuration files, no D-Bus, no sound card: only a null sink and
  // the protocol socket, and it stays up however long it idles.
  server_ = Program({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                     "--use-pid-file=no", "--system=false", "-L", "module-null-sink sink_name=cuedeck_test rate=44100",
                     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                    {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + root_.string(),
                     "XDG_CONFIG_HOME=" + (root_ / "config").string(), "PATH=/usr/bin:/bin"});
  const auto deadline = Clock::now() + 10s;
  while (!can_connect(socket)) {
    // Watching for the server's exit as well ends the wait at once when it fails to start, instead
    // of after the full 10 s.
    if (Clock::now() >= deadline || server_.wait(0ms) >= 0) {
      problem_ = "the private pulseaudio server did not start";
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

// Relays go before the server and while the folder still exists, because they are found through
// their sockets in it.
SoundServer::~SoundServer() {
  if (recording_fd_ >= 0) stop_recording();
  end_relays();
  server_.end();
}

std::vector<std::string> SoundServer::client_environment() const {
  return {"PULSE_SERVER=unix:" + (root_ / "native").string(), "XDG_RUNTIME_DIR=" + root_.string(),
          "PULSE_SINK=cuedeck_test"};
}

void SoundServer::start_recording() {
  {
    // Cleared here and not in stop_recording(), so that arrival_of() still answers for a recording
    // that has been stopped.
    std::lock_guard lock(mutex_);
    arrivals_.clear();
  }
  // Only the recorder may keep the write end: the test closes its copy once parec has started, and
  // O_CLOEXEC keeps it from other children. Otherwise read() would not return 0 when the recorder
  // ends, and stop_recording() would hang in join().
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env = client_environment();
  env.push_back("HOME=" + root_.string());
  // A short latency, so that the recording keeps pace with what is heard.
  recorder_ = Program({"parec", "-d", "cuedeck_test.monitor", "--raw", "--format=s16le", "--rate=44100",
                       "--channels=2", "--latency-msec=10"},
                      env, fds[1]);
  ::close(fds[1]);
  recording_fd_ = fds[0];
  reader_ = std::jthread([this] {
    char buffer[16384];
    for (;;) {
      // Read outside the lock, so that recorded_frames() is not held up while the pipe is empty.
      const ssize_t got = ::read(recording_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      std::lock_guard lock(mutex_);
      recording_.append(buffer, static_cast<size_t>(got));
      // A frame is 4 bytes, and the count is the running total of whole ones. A read may end
      // inside a frame: 16384 bytes and then 6 more give 4096 and 4097, and the 2 bytes over count
      // with the next read.
      arrivals_.emplace_back(Clock::now(), static_cast<long>(recording_.size() / 4));
    }
  });
  // The monitor delivers once the recorder's stream runs.
  const auto deadline = Clock::now() + 5s;
  while (recorded_frames() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

long SoundServer::recorded_frames() {
  std::lock_guard lock(mutex_);
  return static_cast<long>(recording_.size() / 4);
}

std::string SoundServer::stop_recording() {
  // The order matters: ending the recorder brings the reader its end of file, and the descriptor
  // is closed only after the reader is done with it. The lock comes after the join, since the
  // reader needs it to store its last bytes.
  recorder_.end();
  if (reader_.joinable()) reader_.join();
  ::close(recording_fd_);
  recording_fd_ = -1;
  std::lock_guard lock(mutex_);
  return std::exchange(recording_, {});
}

// The first total above the index marks the read that brought the frame: with totals of 4096 and
// 8192, frame 4096 came with the second. An index past the end gets the last read's time, and with
// no reads at all the result is the clock's epoch.
Clock::time_point SoundServer::arrival_of(long frame) {
  std::lock_guard lock(mutex_);
  for (const auto& [at, frames] : arrivals_) {
    if (frames > frame) return at;
  }
  return arrivals_.empty() ? Clock::time_point{} : arrivals_.back().first;
}

std::vector<pid_t> SoundServer::relay_pids() const {
  std::vector<pid_t> pids;
  std::vector<std::filesystem::path> folders = relay_folders_;
  folders.insert(folders.begin(), root_ / "cuedeck");
  for (const std::filesystem::path& folder : folders) {
    std::error_code error;
    // With the error code, a folder that does not exist simply yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      pid_t pid = -1;
      // Only positive pids are kept, because end_relays() passes them to kill(), where 0 and -1
      // would address whole groups of processes.
      if (entry.path().extension() == ".sock" && can_connect(entry.path(), &pid) && pid > 0) pids.push_back(pid);
    }
  }
  return pids;
}

void SoundServer::end_relays() {
  // Relays are no children of the test's: told to end, then watched until gone.
  for (const pid_t pid : relay_pids()) {
    ::kill(pid, SIGTERM);
    // Signal 0 only tests whether the process exists. Each relay has its own 5 s, after which the
    // loop moves on without a SIGKILL.
    const auto deadline = Clock::now() + 5s;
    while (::kill(pid, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
}

}  // namespace cuedeck::testing
