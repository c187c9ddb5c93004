// Floating-point operations that really raise exceptions set the pending
// arithmetic fault with its number; the first stays; the statement check
// and the error entry see it.
#include "lifecycle/single_precision.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "base/run_time_error.h"
#include "lifecycle/arithmetic_fault.h"
#include "lifecycle/error_report.h"

namespace cuedeck {
namespace {

namespace sp = single_precision;

class SinglePrecision : public ::testing::Test {
 protected:
  void SetUp() override { take_arithmetic_fault(); }
  void TearDown() override { take_arithmetic_fault(); }
};

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

TEST_F(SinglePrecision, FaultingOperationsRecordTheirNumber) {
  struct Case {
    const char* what;
    std::function<void()> operation;
    int fault;
  };
  const Case cases[] = {
      {"FLT_MAX + FLT_MAX", [] { sp::add(FLT_MAX, FLT_MAX); }, 6},
      {"inf - inf", [] { sp::add(kInfinity, -kInfinity); }, 5},
      {"-FLT_MAX - FLT_MAX", [] { sp::add(-FLT_MAX, -FLT_MAX); }, 6},
      {"NaN = 1", [] { sp::equal(kNaN, 1.0f); }, 5},
      {"NaN <= 1", [] { sp::less_or_equal(kNaN, 1.0f); }, 5},
      {"1e6 to integer", [] { sp::to_integer(1.0e6f); }, 6},
      {"32767.6 to integer", [] { sp::to_integer(32767.6f); }, 6},
      {"-32769 to integer", [] { sp::to_integer(-32769.0f); }, 6},
      {"NaN to integer", [] { sp::to_integer(kNaN); }, 6},
      // At the edge of what cannot fault: each answer must be the flags' own.
      {"FLT_MAX + 2e31 rounds past the largest", [] { sp::add(FLT_MAX, 2.0e31f); }, 6},
      {"FLT_MAX + 1e31 rounds back to it", [] { sp::add(FLT_MAX, 1.0e31f); }, 0},
      {"FLT_MAX + 0", [] { sp::add(FLT_MAX, 0.0f); }, 0},
      {"-FLT_MAX - 0", [] { sp::add(-FLT_MAX, -0.0f); }, 0},
      {"inf + 1", [] { sp::add(kInfinity, 1.0f); }, 0},
      {"quiet NaN + 1", [] { sp::add(kNaN, 1.0f); }, 0},
      {"1 <= NaN", [] { sp::less_or_equal(1.0f, kNaN); }, 5},
      {"1 = NaN", [] { sp::equal(1.0f, kNaN); }, 5},
      {"inf <= inf", [] { sp::less_or_equal(kInfinity, kInfinity); }, 0},
      {"30001 <= 30000", [] { sp::less_or_equal(30001.0f, 30000.0f); }, 0},
  };
  for (const Case& c : cases) {
    c.operation();
    EXPECT_EQ(take_arithmetic_fault(), c.fault) << c.what;
  }
}

TEST_F(SinglePrecision, OrdinaryCounterStepsRecordNothing) {
  float colour = 1.0f;
  int steps = 0;
  while (!sp::equal(colour, 11.0f)) {
    EXPECT_EQ(sp::to_integer(colour), steps + 1);
    colour = sp::add(colour, 1.0f);
    ++steps;
  }
  EXPECT_EQ(steps, 10);
  EXPECT_TRUE(sp::less_or_equal(30000.0f, 30001.0f));
  EXPECT_FALSE(sp::less_or_equal(30002.0f, 30001.0f));
  // Loss of precision and underflow are not faults.
  sp::add(1.0f, 1.0e-9f);
  sp::add(FLT_MIN, -FLT_MIN * 0.5f);
  EXPECT_EQ(sp::to_integer(-32768.0f), -32768);
  EXPECT_EQ(sp::to_integer(2.5f), 2);  // rounding to nearest, ties to even
  EXPECT_EQ(pending_arithmetic_fault(), 0);
}

TEST_F(SinglePrecision, FirstFaultStays) {
  sp::add(FLT_MAX, FLT_MAX);
  sp::add(kInfinity, -kInfinity);
  EXPECT_EQ(pending_arithmetic_fault(), 6);
}

// Taken, not only read: the report is the fault's, what the statement
// check's error concerns stays (it carries the fault's own number), and the
// next error is reported as itself.
TEST_F(SinglePrecision, ErrorEntryTakesThePendingFault) {
  sp::add(FLT_MAX, FLT_MAX);
  ASSERT_EQ(pending_arithmetic_fault(), 6);
  const ReportedError reported = enter_run_time_error(RunTimeError(6, "arithmetic fault"));
  EXPECT_EQ(reported.number, 6);
  EXPECT_EQ(reported.concerns, "arithmetic fault");
  EXPECT_EQ(pending_arithmetic_fault(), 0);

  const ReportedError next = enter_run_time_error(RunTimeError(53, "c:\\mp3serv\\playlist.txt"));
  EXPECT_EQ(next.number, 53);
  EXPECT_EQ(next.concerns, "c:\\mp3serv\\playlist.txt");
}

TEST_F(SinglePrecision, PendingFaultReplacesTheOperationsNumber) {
  sp::add(kInfinity, -kInfinity);
  RunTimeError failed_open(53, "c:\\mp3serv\\playlist.txt");
  failed_open.set_code_position(2040);
  const ReportedError reported = enter_run_time_error(failed_open);
  EXPECT_EQ(reported.number, 5);
  EXPECT_EQ(reported.code_position, 2040);
  EXPECT_EQ(pending_arithmetic_fault(), 0);
}

}  // namespace
}  // namespace cuedeck
