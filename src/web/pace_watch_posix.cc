// The watch thread, and finding a connection's socket among the process's
// descriptors by its two addresses.
#include "web/pace_watch.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#include "dos/directory_stream.h"

namespace cuedeck::web {
namespace {

// Uploads that arrive too slowly are cut off by one background thread. A Watched object keeps its
// upload's progress in the shared list for as long as it lives, and the thread goes through that
// list under the same mutex. The socket it shuts down is held in the progress;
// duplicate_connection_socket() can find one by comparing the address pairs of the process's open
// descriptors.
constexpr auto kCheckEvery = std::chrono::milliseconds(250);

struct Endpoint {
  std::string address;
  int port = -1;
  bool operator==(const Endpoint&) const = default;
};

std::optional<Endpoint> endpoint_of(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    if (!inet_ntop(AF_INET, &in.sin_addr, text, sizeof text)) return std::nullopt;
    return Endpoint{text, ntohs(in.sin_port)};
  }
  if (address.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (!inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text)) return std::nullopt;
    return Endpoint{text, ntohs(in6.sin6_port)};
  }
  return std::nullopt;
}

bool connects(int fd, const Endpoint& local, const Endpoint& remote) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  sockaddr_storage own{}, peer{};
  socklen_t own_size = sizeof own, peer_size = sizeof peer;
  // A listening socket has no peer, so getpeername fails and rules it out.
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_size) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) {
    return false;
  }
  return endpoint_of(own) == local && endpoint_of(peer) == remote;
}

}  // namespace

// The thread starts inside the initializer list, so every member run() uses must be declared
// before thread_.
PaceWatch::PaceWatch(std::chrono::seconds grace, std::uint64_t minimum_rate)
    : grace_(grace), minimum_rate_(minimum_rate), thread_([this] { run(); }) {}

PaceWatch::~PaceWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool PaceWatch::too_slow(const UploadProgress& progress, std::chrono::steady_clock::time_point now) const {
  const auto elapsed = now - progress.start;
  if (elapsed < grace_) return false;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  // The average since the start, not the current speed: 8000 bytes after 10 s is 800 a second, too
  // slow for a minimum of 1000.
  return static_cast<double>(progress.bytes.load()) / seconds < static_cast<double>(minimum_rate_);
}

void PaceWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The wait releases the mutex, so uploads can come and go; an early wake only brings a check
    // forward.
    wake_.wait_for(lock, kCheckEvery);
    const auto now = std::chrono::steady_clock::now();
    for (const auto& upload : uploads_) {
      if (upload->too_slow.load() || !too_slow(*upload, now)) continue;
      // Set before the shutdown, so a reader woken by it can already see why.
      upload->too_slow = true;
      if (upload->socket.valid()) ::shutdown(upload->socket.get(), SHUT_RD);
    }
  }
}

PaceWatch::Watched::Watched(PaceWatch& watch, std::shared_ptr<UploadProgress> progress)
    : watch_(watch), progress_(std::move(progress)) {
  std::lock_guard lock(watch_.mutex_);
  // Pushes the member, since the parameter has been moved from.
  watch_.uploads_.push_back(progress_);
}

PaceWatch::Watched::~Watched() {
  std::lock_guard lock(watch_.mutex_);
  std::erase(watch_.uploads_, progress_);
}

UniqueFd duplicate_connection_socket(const std::string& local_address, int local_port,
                                          const std::string& remote_address, int remote_port) {
  const Endpoint local{local_address, local_port}, remote{remote_address, remote_port};
  dos::DirectoryStream fds("/proc/self/fd");
  if (!fds.is_open()) return {};
  while (const dirent* item = fds.next()) {
    int fd = -1;
    const char* name = item->d_name;
    const auto [end, error] = std::from_chars(name, name + std::strlen(name), fd);
    // Skips "." and "..", which are no numbers, and the descriptor of this listing itself.
    if (error != std::errc() || *end != '\0' || fd == fds.fd()) continue;
    // A duplicate keeps its own number valid after the original is closed, yet a shutdown through
    // it reaches the same connection.
    if (connects(fd, local, remote)) return UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  }
  return {};
}

}  // namespace cuedeck::web
