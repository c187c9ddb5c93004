#pragma once
// A burst on the guest page: requests for the queue and page loads, each
// on a connection of its own, all sent at the same moment once every
// client is ready, as a crowd of phones opening the page at once.
#include <chrono>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct BurstAnswer {
  int status = -1;  // -1: no answer came
  std::chrono::steady_clock::duration took{};
  std::string body;
};

// `queue` requests for /api/queue first, then `pages` loads of /.
std::vector<BurstAnswer> get_at_once(int port, int queue, int pages);

}  // namespace cuedeck::testing
