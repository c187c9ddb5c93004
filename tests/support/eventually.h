#pragma once
// Waits for a condition the code under test brings about, asking again
// every 20 ms; false when `bound` passes first, so the test fails saying
// what it waited for rather than hanging.
#include <chrono>
#include <thread>

namespace cuedeck::testing {

template <typename Condition>
bool eventually(Condition done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace cuedeck::testing
