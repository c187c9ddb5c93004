// Connecting to, starting and playing through the audio relay.
#include "player/relay/client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/fnv_hash.h"
#include "base/unique_fd.h"

extern char** environ;

namespace cuedeck::player::relay {
namespace {

using namespace std::chrono_literals;

// How long a player keeps trying to reach a relay that another player is
// starting or that is just ending, before it opens the device itself.
constexpr auto kReachFor = 1000ms;
// Little enough that the player runs only a little ahead of the relay, so
// that a stop has little to throw away.
constexpr int kSendBuffer = 16 * 1024;

bool socket_address(const std::filesystem::path& path, sockaddr_un* address) {
  *address = {};
  address->sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, text.c_str(), text.size() + 1);
  return true;
}

UniqueFd connect_to(const Place& place) {
  sockaddr_un address;
  if (!socket_address(place.socket(), &address)) return {};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  // Only a relay of this user's own is trusted with the sound.
  if (peer_uid(fd.get()) != ::geteuid()) return {};
  return fd;
}

class RelaySink final : public AudioSink {
 public:
  RelaySink(UniqueFd fd, const PcmFormat& format, const ClientRequest& request)
      : fd_(std::move(fd)), format_(format), stop_requested_(request.stop_requested), open_direct_(request.open_direct) {}

  bool start(const PcmFormat& format, std::string* error) override {
    format_ = format;
    if (direct_) return direct_->start(format, error);
    const Format wire = to_wire(format);
    if (send_message(fd_.get(), Kind::format, &wire, sizeof wire, stop_requested_)) return true;
    return go_direct(error);
  }

  bool play(const unsigned char* data, size_t bytes, std::string* error) override {
    while (!direct_ && bytes > 0) {
      const size_t frame = format_.bytes_per_frame();
      const size_t piece = std::min(bytes, static_cast<size_t>(kMaxPayload) / frame * frame);
      if (!send_message(fd_.get(), Kind::audio, data, piece, stop_requested_)) {
        // A stop signal cut the send short: the playback loop sees it next.
        if (stopping()) return true;
        if (!go_direct(error)) return false;
        break;
      }
      data += piece;
      bytes -= piece;
    }
    return bytes == 0 || direct_->play(data, bytes, error);
  }

  void drain() override {
    if (direct_) return direct_->drain();
    if (!send_message(fd_.get(), Kind::end, nullptr, 0, stop_requested_)) return;
    Message reply;
    // Back when the relay says the song has been heard, at a stop signal,
    // or when the relay has gone (the tail it held is lost with it).
    receive_message(fd_.get(), &reply, stop_requested_);
  }

  void drop() override {
    if (direct_) return direct_->drop();
    // Hanging up before the end is what tells the relay to drop the song.
    fd_.reset();
  }

 private:
  bool stopping() const { return stop_requested_ && stop_requested_(); }

  bool go_direct(std::string* error) {
    fd_.reset();
    if (!open_direct_ || !(direct_ = open_direct_(format_, error))) {
      if (error->empty()) *error = "the audio relay went away";
      return false;
    }
    return true;
  }

  UniqueFd fd_;
  PcmFormat format_;
  GiveUp stop_requested_;
  DeviceOpener open_direct_;
  std::unique_ptr<AudioSink> direct_;
};

// Hello and the relay's answer. nullopt: no relay at the other end after
// all (it was ending); false: the relay cannot open the output.
std::optional<bool> greet(int fd, const PcmFormat& format, const GiveUp& stop_requested) {
  const Format wire = to_wire(format);
  if (!send_message(fd, Kind::hello, &wire, sizeof wire, stop_requested)) return std::nullopt;
  Message reply;
  // The relay answers once the song before this one has been sent whole.
  if (!receive_message(fd, &reply, stop_requested)) return std::nullopt;
  return reply.kind == Kind::ready;
}

// Descriptors of a relay process: its listener and lock as 3 and 4, the
// standard ones on /dev/null, `report` as 5 (closed by the exec), no others.
// Only async-signal-safe calls: it runs between fork and exec.
bool detach_descriptors(int listener, int lock, int report) {
  const int high_listener = ::fcntl(listener, F_DUPFD, 10);
  const int high_lock = ::fcntl(lock, F_DUPFD, 11);
  const int high_report = ::fcntl(report, F_DUPFD_CLOEXEC, 12);
  if (high_listener < 0 || high_lock < 0 || high_report < 0) return false;
  if (::dup2(high_listener, 3) < 0 || ::dup2(high_lock, 4) < 0 || ::dup3(high_report, 5, O_CLOEXEC) < 0) return false;
  ::close_range(6, ~0U, 0);
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd < 0) return false;
  for (int fd = 0; fd < 3; ++fd) ::dup2(null_fd, fd);
  if (null_fd > 5) ::close(null_fd);
  return true;
}

// The relay's process, between fork and exec. The player forking it may run
// other threads (the queue measurer) that hold a lock of the allocator or of
// a library at that moment, so the child runs nothing but a fresh image of
// the player: `mp3 --relay` serves the inherited listener (see
// process.h). Should the exec fail, its errno goes back on `report`.
[[noreturn]] void exec_relay_process(int listener, int lock, int report) {
  // Its own session: not in the interpreter's process group, which the
  // service waits for, and out of reach of the terminal's Ctrl-C.
  ::setsid();
  ::alarm(0);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGPIPE}) ::signal(signal_number, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  int failure = EBADF;
  if (detach_descriptors(listener, lock, report)) {
    char name[] = "mp3";
    char flag[] = "--relay";
    char* const argv[] = {name, flag, nullptr};
    ::execve("/proc/self/exe", argv, environ);
    // Without /proc (a bare chroot), the path this player was started by.
    if (const auto started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN))) {
      ::execve(started_as, argv, environ);
    }
    failure = errno;
    report = 5;
  }
  [[maybe_unused]] const ssize_t told = ::write(report, &failure, sizeof failure);
  ::_exit(127);
}

}  // namespace

std::string relay_name(const std::vector<std::string>& parts) {
  // FNV-1a over the parts, each ended by a zero byte so that no two lists
  // run together.
  std::string joined;
  for (const std::string& part : parts) joined.append(part).push_back('\0');
  const std::uint64_t hash = fnv1a_64(joined);
  char text[24];
  std::snprintf(text, sizeof text, "relay-%016llx", static_cast<unsigned long long>(hash));
  return text;
}

bool start_relay(const Place& place) {
  UniqueFd lock(::open(place.lock().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;
  // Holding the lock: any socket file left is a dead relay's.
  ::unlink(place.socket().c_str());
  sockaddr_un address;
  if (!socket_address(place.socket(), &address)) return false;
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid() ||
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    return false;
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);
  // Listening before the fork, so the first player can connect at once.
  // Forked twice, so the relay is no child of this player's to reap: it
  // owns itself, outlives this player (and the service that ran it) for the
  // next song, and ends itself once idle (ServerTimes::idle) or at a stop
  // signal; under the systemd unit, the unit's stop reaches it through the
  // control group.
  const pid_t middle = ::fork();
  if (middle < 0) return false;
  if (middle == 0) {
    if (::fork() == 0) exec_relay_process(listener.get(), lock.get(), report_write.get());
    ::_exit(0);
  }
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
  }
  report_write.reset();
  // End of file: the exec succeeded (the pipe closed with it).
  int failure = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (got > 0) {
    ::unlink(place.socket().c_str());
    return false;
  }
  return true;
}

std::unique_ptr<AudioSink> open_relay_sink(const ClientRequest& request, const PcmFormat& format) {
  const auto give_up_at = std::chrono::steady_clock::now() + kReachFor;
  bool started = false;
  while (std::chrono::steady_clock::now() < give_up_at) {
    if (request.stop_requested && request.stop_requested()) return nullptr;
    if (UniqueFd fd = connect_to(request.place); fd.valid()) {
      const std::optional<bool> ready = greet(fd.get(), format, request.stop_requested);
      if (ready == false) return nullptr;
      if (ready == true) return std::make_unique<RelaySink>(std::move(fd), format, request);
    } else if (!request.may_start) {
      return nullptr;
    } else if (!started && start_relay(request.place)) {
      started = true;
      continue;
    }
    std::this_thread::sleep_for(10ms);
  }
  return nullptr;
}

}  // namespace cuedeck::player::relay
