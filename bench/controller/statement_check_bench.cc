// What the statement check and one watched single-precision step cost, as
// the controller makes them: the check runs over 30,000 times per idle pass,
// so it must stay one test of one cell.
#include <chrono>
#include <cstdio>

#include "controller/code_positions.h"
#include "support/fake_system.h"
#include "lifecycle/single_precision.h"

namespace {

template <typename Step>
double nanoseconds_per(long count, Step step) {
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) step();
  const std::chrono::duration<double, std::nano> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count() / static_cast<double>(count);
}

}  // namespace

int main() {
  constexpr long kChecks = 200'000'000;
  constexpr long kSteps = 20'000'000;
  cuedeck::testing::FakeSystem system;
  const cuedeck::Operations& ops = system.ops;
  const double check = nanoseconds_per(kChecks, [&] {
    // Make the compiler load the cell afresh each time, as after a command.
    asm volatile("" ::: "memory");
    ops.statement_check(cuedeck::at::kPollLoopTest);  // the idle loop's test
  });
  float counter = 0.0f;
  const double step = nanoseconds_per(kSteps, [&] {
    counter = cuedeck::single_precision::add(counter, 1.0f);
  });
  std::printf("statement check: %.2f ns each (%ld checks)\n", check, kChecks);
  std::printf("single-precision add: %.2f ns each (%ld steps, counter %.0f)\n", step,
              kSteps, static_cast<double>(counter));
  return 0;
}
