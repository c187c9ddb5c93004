// A crowd of clients that each send a request one byte at a time, on
// loopback, from one thread: slow headers, or a slow body after whole
// headers. A connection the server closes or answers is opened again at
// once, as an attacker would. For the tests and the page server's bench.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace cuedeck::testing {

class SlowCrowd {
 public:
  // `clients` connections to `port` from `from`; each sends `head` at once
  // when it connects, then one byte of `trickle` (over and over) every
  // `pace`.
  SlowCrowd(int port, int clients, std::string head, std::string trickle, std::chrono::milliseconds pace,
            std::string from = "127.0.0.1");
  SlowCrowd(const SlowCrowd&) = delete;
  SlowCrowd& operator=(const SlowCrowd&) = delete;
  ~SlowCrowd();

  // Connections opened so far, the first ones included.
  long connections() const { return connections_.load(); }
  // Connections open now.
  int open() const { return open_.load(); }

 private:
  struct Client {
    int fd = -1;
    std::size_t next = 0;
  };
  void run(std::stop_token stop);
  void connect(Client& client);
  // True when the server has closed the connection or answered on it.
  static bool ended(const Client& client);

  const int port_;
  const std::string head_, trickle_;
  const std::chrono::milliseconds pace_;
  const std::string from_;
  std::vector<Client> clients_;
  std::atomic<long> connections_{0};
  std::atomic<int> open_{0};
  std::jthread thread_;
};

// The head of a request whose headers never end.
std::string endless_header_head(const std::string& path = "/api/queue");
// The bytes it trickles: a header line that never ends.
inline constexpr char kEndlessHeaderTrickle[] = "aaaaaaaaaaaaaaaa";

}  // namespace cuedeck::testing
