#include "support/request_burst.h"

#include <httplib.h>

#include <atomic>
#include <thread>

namespace cuedeck::testing {

std::vector<BurstAnswer> get_at_once(int port, int queue, int pages) {
  const int total = queue + pages;
  std::vector<BurstAnswer> answers(static_cast<std::size_t>(total));
  std::atomic<int> ready{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < total; ++i) {
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      ++ready;
      while (ready < total) std::this_thread::yield();
      BurstAnswer& mine = answers[static_cast<std::size_t>(i)];
      const auto began = std::chrono::steady_clock::now();
      auto answer = client.Get(i < queue ? "/api/queue" : "/");
      mine.took = std::chrono::steady_clock::now() - began;
      if (answer) {
        mine.status = answer->status;
        mine.body = std::move(answer->body);
      }
    });
  }
  for (auto& client : clients) client.join();
  return answers;
}

}  // namespace cuedeck::testing
