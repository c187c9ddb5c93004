// The guest page's connections, from accept to close, in one event loop:
// a connection costs a worker thread only once its request's headers are
// all there, so clients that trickle their headers, or open connections
// and say nothing, hold no worker and block no one. The loop accepts every
// connection at once; past the limits per address and in all, the
// connection that has waited longest for its headers is closed to make
// room (503, with Retry-After), and a new one is refused only when all are
// being served. It gives each request's headers a deadline (408)
// and, between requests on a kept-alive connection, waits for the next
// without a worker. A request whose headers are in goes to one of a fixed
// number of workers, which serves it and hands the connection back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck::web {

struct GateLimits {
  int workers = 64;             // requests served at once
  int per_address = 128;        // connections open from one address
  int in_all = 1024;            // connections open in all
  int requests_per_connection = 100;
  std::chrono::milliseconds header_deadline{10000};  // from connect, or the answer before
};

class ConnectionGate {
 public:
  // Serves one request on the connection's socket (blocking, its headers
  // already received); true when the connection may take another request.
  // `last`: the connection takes no further request, so its answer says so.
  using Serve = std::function<bool(int socket, bool last)>;

  ConnectionGate(GateLimits limits, Serve serve);
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;
  ~ConnectionGate();

  // Binds and listens; false, with `error`, when it cannot. Port 0 takes
  // any free port, which port() then tells.
  bool bind(const std::string& host, int port, std::string* error);
  int port() const { return port_; }
  // Serves until stop(); the workers run meanwhile.
  void run();
  void stop();

  // The address a client's connections and songs are counted against:
  // an IPv4 address as it is (one reached over IPv6 too), an IPv6 address
  // by its /64 network, which one host may fill with addresses.
  static std::string address_group(const std::string& address);

 private:
  using Clock = std::chrono::steady_clock;
  struct Connection {
    UniqueFd socket;
    std::string address;
    Clock::time_point waiting_since;
    Clock::time_point deadline;
    int served = 0;
    bool in_worker = false;
  };

  void accept_all();
  void admit(UniqueFd socket, std::string address);
  // Closes the connection that has waited longest for a request, of
  // `address` when given, else of any; false when none is waiting.
  bool make_room_locked(const std::string* address);
  // New bytes came: once the headers are whole (or too large to wait for,
  // or the client has stopped sending), the connection goes to a worker.
  void look_at(int fd, bool sender_done);
  void pass_deadlines();
  void work();
  void serve_one(int fd);
  // Waits for the connection's next request.
  void wait_for_request_locked(Connection& connection, int fd);
  void close_locked(int fd);
  static void refuse(int fd, int status, const std::string& reason);

  const GateLimits limits_;
  const Serve serve_;
  UniqueFd listener_;
  UniqueFd events_;  // epoll
  UniqueFd wake_;    // eventfd: stop
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::map<int, Connection> connections_;
  std::map<std::string, int> per_address_;
  std::deque<int> ready_;  // headers in, waiting for a worker
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace cuedeck::web
