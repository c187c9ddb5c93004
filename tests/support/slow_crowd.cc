// The crowd's one thread: a tick every pace, one byte per connection.
#include "support/slow_crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace cuedeck::testing {

SlowCrowd::SlowCrowd(int port, int clients, std::string head, std::string trickle, std::chrono::milliseconds pace,
                     std::string from)
    : port_(port), head_(std::move(head)), trickle_(std::move(trickle)), pace_(pace), from_(std::move(from)),
      clients_(static_cast<std::size_t>(clients)) {
  for (auto& client : clients_) connect(client);
  thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

SlowCrowd::~SlowCrowd() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  for (auto& client : clients_) {
    if (client.fd >= 0) ::close(client.fd);
  }
}

void SlowCrowd::connect(Client& client) {
  if (client.fd >= 0) {
    ::close(client.fd);
    --open_;
  }
  client = Client{};
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  sockaddr_in source{};
  source.sin_family = AF_INET;
  ::inet_pton(AF_INET, from_.c_str(), &source.sin_addr);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
      (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)) {
    ::close(fd);
    return;
  }
  client.fd = fd;
  ++open_;
  ++connections_;
  // Sent once the connection is up; a full send buffer is never reached.
  pollfd item{fd, POLLOUT, 0};
  if (::poll(&item, 1, 1000) > 0) ::send(fd, head_.data(), head_.size(), MSG_NOSIGNAL);
}

bool SlowCrowd::ended(const Client& client) {
  if (client.fd < 0) return true;
  pollfd item{client.fd, POLLIN, 0};
  return ::poll(&item, 1, 0) > 0;
}

void SlowCrowd::run(std::stop_token stop) {
  auto next_tick = std::chrono::steady_clock::now();
  while (!stop.stop_requested()) {
    for (auto& client : clients_) {
      if (stop.stop_requested()) return;
      if (ended(client)) {
        connect(client);
        continue;
      }
      const char byte = trickle_[client.next++ % trickle_.size()];
      if (::send(client.fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) connect(client);
    }
    next_tick += pace_;
    // Woken often enough to reconnect soon after the server closes.
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < next_tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      for (auto& client : clients_) {
        if (ended(client)) connect(client);
      }
    }
  }
}

std::string endless_header_head(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
}

}  // namespace cuedeck::testing
