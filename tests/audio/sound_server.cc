// pulseaudio and parec as child processes of the test.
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

// True only if something is listening: a socket file left by a dead server refuses the connection.
// On success peer gets the pid at the other end, or -1 if the kernel will not tell; on failure it
// is left as it was.
bool can_connect(const std::filesystem::path& socket_path, pid_t* peer = nullptr) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed, so copying one byte less than the array holds keeps the path
  // terminated.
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

// Both pointer arrays are built before the fork, which leaves the child only descriptors to set up
// and the exec. With no stdout_fd, output goes to /dev/null. A program that cannot be executed
// shows up later as exit code 127 from wait().
Program::Program(const std::vector<std::string>& argv, const std::vector<std::string>& environment, int stdout_fd) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // This replaces the test's environment, so the child sees only what the caller lists.
  std::vector<char*> env;
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int null_fd = ::open("/dev/null", O_RDWR);
    ::dup2(null_fd, 0);
    ::dup2(stdout_fd >= 0 ? stdout_fd : null_fd, 1);
    ::dup2(null_fd, 2);
    ::execvpe(args[0], args.data(), env.data());
    ::_exit(127);
  }
}

Program::~Program() { end(); }

// The moved-from object is left with pid -1, so its destructor ends nothing and the child has one
// owner.
Program::Program(Program&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, -1)) {}

Program& Program::operator=(Program&& other) noexcept {
  if (this != &other) {
    // The child held so far must end before its pid is overwritten, or nobody could stop or reap
    // it.
    end();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, -1);
  }
  return *this;
}

// Gives the exit code, or 128 plus the signal number (SIGTERM, 15, gives 143), or -1 if the child
// still runs at the timeout. A timeout of zero polls once. After reaping, the status is kept for
// later calls.
int Program::wait(std::chrono::milliseconds timeout) {
  if (pid_ < 0) return status_;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      pid_ = -1;
      return status_;
    }
    if (Clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(5ms);
  }
}

void Program::signal(int signal_number) const {
  // A pid of -1 would make kill() signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, signal_number);
}

void Program::end() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  // Any status from 0 up means the child is reaped; -1 means it outlasted SIGTERM.
  if (wait(3s) >= 0) return;
  ::kill(pid_, SIGKILL);
  wait(10s);
}

SoundServer::SoundServer() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  std::string pattern = (std::filesystem::temp_directory_path() / "cuedeck-sound-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;  // mode 0700, as a runtime folder must be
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
    // A server that exits early ends the wait at once instead of using up the ten seconds.
    if (Clock::now() >= deadline || server_.wait(0ms) >= 0) {
      problem_ = "the private pulseaudio server did not start";
      return;
    }
    std::this_thread::sleep_for(20ms);
  }
}

SoundServer::~SoundServer() {
  // Order matters: the relays are found through sockets that may lie under root_, so the folder
  // goes last.
  if (recording_fd_ >= 0) stop_recording();
  end_relays();
  server_.end();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> SoundServer::client_environment() const {
  return {"PULSE_SERVER=unix:" + (root_ / "native").string(), "XDG_RUNTIME_DIR=" + root_.string(),
          "PULSE_SINK=cuedeck_test"};
}

void SoundServer::start_recording() {
  {
    std::lock_guard lock(mutex_);
    arrivals_.clear();
  }
  int fds[2];
  // Close-on-exec keeps both ends out of other children; the recorder's copy, made by dup2 as its
  // stdout, does not inherit the flag.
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
      const ssize_t got = ::read(recording_fd_, buffer, sizeof buffer);
      if (got <= 0) break;
      // Locked only after the blocking read, so recorded_frames() can look in meanwhile.
      std::lock_guard lock(mutex_);
      recording_.append(buffer, static_cast<size_t>(got));
      // A frame is 4 bytes, two channels of 16 bits: a first read of 16384 bytes notes 4096
      // frames.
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
  // Ending the recorder closes the last write end, so the reader gets end of file and can be
  // joined; only then may its descriptor be closed.
  recorder_.end();
  if (reader_.joinable()) reader_.join();
  ::close(recording_fd_);
  recording_fd_ = -1;
  std::lock_guard lock(mutex_);
  return std::exchange(recording_, {});
}

// Entries hold running totals and frames count from 0: with totals 4096 and 8192, frame 4096 came
// with the second. A frame past the end gets the last arrival; with no arrivals, the clock's zero.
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
    // A folder that does not exist sets the error and yields no entries.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      pid_t pid = -1;
      if (entry.path().extension() == ".sock" && can_connect(entry.path(), &pid) && pid > 0) pids.push_back(pid);
    }
  }
  return pids;
}

void SoundServer::end_relays() {
  // Relays are no children of the test's: told to end, then watched until gone.
  for (const pid_t pid : relay_pids()) {
    ::kill(pid, SIGTERM);
    // Signal 0 delivers nothing and only asks whether the pid exists. Each relay gets its own five
    // seconds.
    const auto deadline = Clock::now() + 5s;
    while (::kill(pid, 0) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }
}

}  // namespace cuedeck::testing
