// The gate with epoll, edge-triggered: a peek at each new arrival of bytes
// tells whether the headers are whole, without taking them from the socket,
// so the HTTP library reads the request from its first byte.
#include "web/http/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "web/views/api_json.h"

namespace cuedeck::web {
namespace {

// Headers beyond this are not waited for: the library refuses them.
constexpr std::size_t kHeaderPeek = 8192 + 4;
constexpr int kListenBacklog = 1024;
// The longest the loop sleeps. Deadlines are looked at after each wait, so on a quiet gate a
// connection may outlive its deadline by about this much.
constexpr auto kDeadlineCheck = std::chrono::milliseconds(200);
constexpr int kRetrySeconds = 10;

// The peer's address in digits. NI_NUMERICHOST keeps this from asking a name server, which would
// stall the one loop that accepts everybody. On failure the text is empty, and all such peers are
// counted as one address.
std::string numeric_address(const sockaddr_storage& address) {
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return {};
  }
  return host;
}

// Changes only O_NONBLOCK and keeps the other flags. The loop needs sockets that never block; a
// worker needs one that does.
void set_blocking(int fd, bool blocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

const char* reason_phrase(int status) {
  return status == 408 ? "Request Timeout" : status == 503 ? "Service Unavailable" : "Error";
}

}  // namespace

std::string ConnectionGate::address_group(const std::string& address) {
  std::string_view text = address;
  constexpr std::string_view kMappedIpv4 = "::ffff:";
  // The dot is required because only the dotted form leaves a plain IPv4 address once the prefix
  // is gone.
  if (text.starts_with(kMappedIpv4) && text.find('.') != std::string_view::npos) text.remove_prefix(kMappedIpv4.size());
  in6_addr ipv6{};
  // A zone after '%' names a local interface and inet_pton does not take it, so it is cut off
  // first.
  const std::string plain(text.substr(0, text.find('%')));
  if (plain.find(':') == std::string::npos || ::inet_pton(AF_INET6, plain.c_str(), &ipv6) != 1) return std::string(text);
  // The network is the first 8 of the 16 bytes; with the other 8 zeroed, all hosts of one /64 give
  // the same text.
  std::memset(ipv6.s6_addr + 8, 0, 8);
  char out[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, &ipv6, out, sizeof out);
  return std::string(out) + "/64";
}

ConnectionGate::ConnectionGate(GateLimits limits, Serve serve) : limits_(limits), serve_(std::move(serve)) {}

// Joins workers only, not a thread that is inside run(): run() must have returned before the gate
// is destroyed.
ConnectionGate::~ConnectionGate() {
  stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
}

bool ConnectionGate::bind(const std::string& host, int port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // On failure the list is not ours to free; with a null pointer the loop is skipped and the
  // failure is reported below with the others.
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) found = nullptr;
  // The first address that can be bound and listened on wins; the rest are not tried.
  for (addrinfo* at = found; at && !listener_.valid(); at = at->ai_next) {
    UniqueFd socket(::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol));
    // SO_REUSEADDR only: with SO_REUSEPORT a second server on the same
    // port would start silently.
    int yes = 1;
    if (!socket.valid() || ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(socket.get(), at->ai_addr, at->ai_addrlen) != 0 || ::listen(socket.get(), kListenBacklog) != 0) {
      continue;
    }
    listener_ = std::move(socket);
  }
  if (found) ::freeaddrinfo(found);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // The port is read back from the socket, since with port 0 the system picks it.
  if (!listener_.valid() || ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
    *error = "cannot listen on " + host + ":" + std::to_string(port) + " (in use, or not an address of this machine)";
    return false;
  }
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                            : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  events_ = UniqueFd(::epoll_create1(EPOLL_CLOEXEC));
  // Waited on beside the listener, so that a write from stop() ends epoll_wait at once.
  wake_ = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  epoll_event listen_event{EPOLLIN, {.fd = listener_.get()}};
  epoll_event wake_event{EPOLLIN, {.fd = wake_.get()}};
  if (!events_.valid() || !wake_.valid() || ::epoll_ctl(events_.get(), EPOLL_CTL_ADD, listener_.get(), &listen_event) != 0 ||
      ::epoll_ctl(events_.get(), EPOLL_CTL_ADD, wake_.get(), &wake_event) != 0) {
    *error = std::string("cannot wait for connections: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The calling thread becomes the event loop: it accepts, peeks at headers and passes deadlines,
// while the workers serve. Needs a bind() that succeeded. It returns only after every worker has
// ended.
void ConnectionGate::run() {
  for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { work(); });
  epoll_event events[64];
  for (;;) {
    const int count = ::epoll_wait(events_.get(), events, 64, static_cast<int>(kDeadlineCheck.count()));
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listener_.get()) {
        accept_all();
      } else if (fd != wake_.get()) {
        look_at(fd, (events[i].events & (EPOLLRDHUP | EPOLLHUP)) != 0);
      }
    }
    pass_deadlines();
  }
  {
    // Requests under way end at once: a slow upload does not hold the stop.
    std::lock_guard lock(mutex_);
    for (const auto& [fd, connection] : connections_) {
      // The shutdown wakes a worker blocked in reading or writing its socket. The descriptor stays
      // open, since the worker still uses it.
      if (connection.in_worker) ::shutdown(fd, SHUT_RDWR);
    }
  }
  ready_changed_.notify_all();
  // Joined without the lock: a worker finishing its request takes mutex_ in serve_one, and would
  // wait forever if it were held here.
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  std::lock_guard lock(mutex_);
  // Only now, with no worker left, may the sockets go: serve_one looks its connection up again
  // after serving.
  connections_.clear();
  ready_.clear();
}

// May be called from another thread than run()'s. stopping_ is not set back, so a stopped gate
// does not serve again.
void ConnectionGate::stop() {
  {
    // Set under the lock, so a worker between testing its condition and going to sleep cannot miss
    // the notice.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_changed_.notify_all();
  if (wake_.valid()) {
    const std::uint64_t one = 1;
    // The result can be ignored: if the write fails, the loop still sees stopping_ when its wait
    // times out.
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
  }
}

void ConnectionGate::accept_all() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    UniqueFd socket(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket.valid()) {
      // ECONNABORTED means that this one client left before it was accepted; others may still be
      // queued.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // none left (EAGAIN), or out of descriptors until one closes
    }
    admit(std::move(socket), address_group(numeric_address(peer)));
  }
}

void ConnectionGate::admit(UniqueFd socket, std::string address) {
  std::lock_guard lock(mutex_);
  // Past a limit, the connection that has waited longest for its headers
  // makes room, so a client that sends its request at once is served
  // however many connections others hold open; only connections that are
  // all being served are a reason to refuse.
  const bool full = static_cast<int>(connections_.size()) >= limits_.in_all;
  const bool address_full = per_address_[address] >= limits_.per_address;
  // When the address itself is full, room must come from that same address: closing another's
  // connection would not lower its count. When only the total is reached, any waiting connection
  // may go.
  if ((full || address_full) && !make_room_locked(address_full ? &address : nullptr)) {
    // The lookup above made an entry of zero; without this, refused addresses would pile up in the
    // map.
    if (per_address_[address] == 0) per_address_.erase(address);
    return refuse(socket.get(), 503,
                  address_full ? "too many connections from your address; try again shortly"
                               : "the jukebox's page has too many connections; try again shortly");
  }
  ++per_address_[address];
  // Read before the move below, which hands the descriptor to the connection.
  const int fd = socket.get();
  Connection& connection = connections_[fd];
  connection.socket = std::move(socket);
  connection.address = std::move(address);
  wait_for_request_locked(connection, fd);
}

bool ConnectionGate::make_room_locked(const std::string* address) {
  int oldest = -1;
  Clock::time_point since = Clock::time_point::max();
  for (const auto& [fd, connection] : connections_) {
    // A connection in a worker is passed over, as the worker is using its descriptor.
    if (connection.in_worker || (address && connection.address != *address)) continue;
    if (connection.waiting_since < since) {
      since = connection.waiting_since;
      oldest = fd;
    }
  }
  if (oldest < 0) return false;
  refuse(oldest, 503, "too many connections from your address; try again shortly");
  close_locked(oldest);
  return true;
}

// Used for a new connection and again after each answer, so the deadline also bounds how long a
// kept-alive connection may idle: 10 seconds by default.
void ConnectionGate::wait_for_request_locked(Connection& connection, int fd) {
  connection.in_worker = false;
  connection.waiting_since = Clock::now();
  connection.deadline = connection.waiting_since + limits_.header_deadline;
  set_blocking(fd, false);
  // Edge-triggered: told of each new arrival, though the bytes before it
  // stay unread; told at once of bytes already there.
  epoll_event event{EPOLLIN | EPOLLRDHUP | EPOLLET, {.fd = fd}};
  // It is an ADD each time, because look_at takes the descriptor out before a worker gets it. On
  // failure the connection is erased, so callers must not touch their reference afterwards.
  if (::epoll_ctl(events_.get(), EPOLL_CTL_ADD, fd, &event) != 0) close_locked(fd);
}

void ConnectionGate::look_at(int fd, bool sender_done) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(fd);
  // An event may be out of date: an accept earlier in the same batch can have closed this
  // connection to make room.
  if (found == connections_.end() || found->second.in_worker) return;
  char head[kHeaderPeek];
  const ssize_t got = ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  // Nothing to read yet is no failure; this must be tested before the line below, which closes on
  // any other error and on 0, the peer's end with no bytes left.
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (got <= 0) return close_locked(fd);
  const std::string_view bytes(head, static_cast<std::size_t>(got));
  // A client that stopped sending gets what the library makes of its
  // request (400 for headers cut short) rather than waiting for a deadline.
  if (bytes.find("\r\n\r\n") == std::string_view::npos && bytes.size() < kHeaderPeek && !sender_done) return;
  ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, fd, nullptr);
  // Set under the same lock as the push: from here until serve_one is done, the deadlines and
  // make_room_locked leave the connection alone.
  found->second.in_worker = true;
  ready_.push_back(fd);
  ready_changed_.notify_one();
}

void ConnectionGate::pass_deadlines() {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  // Collected first, because close_locked erases from the map this loop walks.
  std::vector<int> late;
  for (const auto& [fd, connection] : connections_) {
    if (!connection.in_worker && connection.deadline <= now) late.push_back(fd);
  }
  for (int fd : late) {
    // A connection that never began a request is closed without a word.
    char byte;
    if (::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) refuse(fd, 408, "the request's headers came too slowly");
    close_locked(fd);
  }
}

void ConnectionGate::work() {
  for (;;) {
    int fd = -1;
    {
      std::unique_lock lock(mutex_);
      ready_changed_.wait(lock, [this] { return stopping_ || !ready_.empty(); });
      // Tested before the queue, so at a stop the requests still queued are not served; run()
      // closes them when it clears the connections.
      if (stopping_) return;
      fd = ready_.front();
      ready_.pop_front();
    }
    serve_one(fd);
  }
}

// Runs on a worker. The lock is held only before and after the request, never during it, so a slow
// request stops neither the loop nor the other workers.
void ConnectionGate::serve_one(int fd) {
  int served = 0;
  {
    std::lock_guard lock(mutex_);
    // Counted before serving, so that the last request is known in time: with a limit of 100, the
    // hundredth is served with `last` true and the connection then closed, whatever serve_
    // returns.
    served = ++connections_.at(fd).served;
  }
  set_blocking(fd, true);
  const bool keep = serve_(fd, served >= limits_.requests_per_connection);
  std::lock_guard lock(mutex_);
  if (!keep || stopping_ || served >= limits_.requests_per_connection) return close_locked(fd);
  wait_for_request_locked(connections_.at(fd), fd);
}

void ConnectionGate::close_locked(int fd) {
  const auto found = connections_.find(fd);
  if (found == connections_.end()) return;
  ::epoll_ctl(events_.get(), EPOLL_CTL_DEL, fd, nullptr);
  // The count goes down before the erase, since the address is read from the connection. At zero
  // the entry goes too, so the map holds only addresses with connections open.
  const auto count = per_address_.find(found->second.address);
  if (count != per_address_.end() && --count->second <= 0) per_address_.erase(count);
  connections_.erase(found);
}

// A short answer the socket's buffer takes at once; the connection is then
// closed by the caller.
void ConnectionGate::refuse(int fd, int status, const std::string& reason) {
  const std::string body = error_json(reason);
  std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
                       "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n";
  // Only for want of room: a client that was too slow (408) gains nothing by waiting.
  if (status == 503) answer += "Retry-After: " + std::to_string(kRetrySeconds) + "\r\n";
  answer += "\r\n" + body;
  ::send(fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
}

}  // namespace cuedeck::web
