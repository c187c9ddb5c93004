// The PIN limit on a clock of the test's own: the shut-outs one address
// earns, guests elsewhere who still get in, and guessers with many
// addresses held to the overall budget.
#include "web/guests/pin_limit.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

using namespace std::chrono_literals;
using Verdict = PinLimit::Verdict;

const PinLimit::Clock::time_point kStart = PinLimit::Clock::time_point{} + 1000h;

std::string address(std::size_t n) { return "10.0." + std::to_string(n / 256) + "." + std::to_string(n % 256); }

// Spends an address's free tries, all wrong, at `now`.
void spend_free_tries(PinLimit& limit, const std::string& from, PinLimit::Clock::time_point now) {
  for (int i = 0; i < PinLimit::kFreeWrongTries; ++i) ASSERT_EQ(limit.judge(from, false, now).verdict, Verdict::wrong);
}

TEST(PinLimit, OneAddressIsShutOutTwiceAsLongAfterEachWrongTryUpToTheCap) {
  PinLimit limit;
  auto now = kStart;
  for (int i = 0; i < PinLimit::kFreeWrongTries - 1; ++i) EXPECT_EQ(limit.judge("10.0.0.1", false, now).verdict, Verdict::wrong);
  const std::chrono::seconds shut_outs[] = {1min, 2min, 4min, 8min, 16min, 32min, 1h, 1h};
  for (const auto shut_out : shut_outs) {
    SCOPED_TRACE(shut_out.count());
    const auto wrong = limit.judge("10.0.0.1", false, now);
    ASSERT_EQ(wrong.verdict, Verdict::wrong);
    EXPECT_EQ(wrong.shut_out, shut_out);
    const auto refused = limit.judge("10.0.0.1", false, now);
    EXPECT_EQ(refused.verdict, Verdict::refused);
    EXPECT_EQ(refused.retry_after, shut_out);
    // Not even the right PIN is checked while shut out.
    EXPECT_EQ(limit.judge("10.0.0.1", true, now + shut_out - 1s).verdict, Verdict::refused);
    EXPECT_EQ(limit.judge("10.0.0.1", false, now + shut_out - 1s).retry_after, 1s);
    now += shut_out;
  }
  EXPECT_EQ(limit.judge("10.0.0.1", true, now).verdict, Verdict::right);
}

TEST(PinLimit, AGuestElsewhereGetsInWhileAnAddressIsShutOut) {
  PinLimit limit;
  spend_free_tries(limit, "10.0.0.1", kStart);
  EXPECT_EQ(limit.judge("10.0.0.1", true, kStart).verdict, Verdict::refused);
  EXPECT_EQ(limit.judge("10.0.0.2", false, kStart).verdict, Verdict::wrong) << "a typo";
  EXPECT_EQ(limit.judge("10.0.0.2", true, kStart).verdict, Verdict::right);
}

TEST(PinLimit, AQuietAddressStartsAfresh) {
  PinLimit limit;
  spend_free_tries(limit, "10.0.0.1", kStart);
  const auto next_day = kStart + PinLimit::kMemory;
  spend_free_tries(limit, "10.0.0.1", next_day);
  EXPECT_EQ(limit.judge("10.0.0.1", true, next_day).retry_after, PinLimit::kFirstShutOut);
}

// A guesser who takes address after address: once the remembered
// addresses are all taken, every try draws on the overall budget, which
// a refill a minute holds to 1,440 tries a day.
TEST(PinLimit, ManyAddressesShareTheOverallBudget) {
  PinLimit limit;
  for (std::size_t n = 0; n < PinLimit::kMostAddresses; ++n) spend_free_tries(limit, address(n), kStart);
  std::size_t next = PinLimit::kMostAddresses;
  for (int i = 0; i < PinLimit::kOverallBudget; ++i) {
    EXPECT_EQ(limit.judge(address(next++), false, kStart).verdict, Verdict::wrong) << i;
  }
  const auto refused = limit.judge(address(next++), true, kStart);
  EXPECT_EQ(refused.verdict, Verdict::refused);
  EXPECT_EQ(refused.retry_after, PinLimit::kOverallRefill);
  // The addresses that guessed are shut out, and then draw on the budget too.
  const auto later = kStart + PinLimit::kFirstShutOut;
  EXPECT_EQ(limit.judge(address(0), false, later).verdict, Verdict::wrong);
  EXPECT_EQ(limit.judge(address(1), false, later).verdict, Verdict::refused);
  EXPECT_EQ(limit.judge(address(next++), false, later).verdict, Verdict::refused);
  // A right PIN does not spend the budget.
  EXPECT_EQ(limit.judge(address(next), true, later + PinLimit::kOverallRefill).verdict, Verdict::right);
  EXPECT_EQ(limit.judge(address(next), false, later + PinLimit::kOverallRefill).verdict, Verdict::wrong);
}

TEST(PinLimit, AGuestWithFreeTriesLeftIsCheckedWhenTheBudgetIsSpent) {
  PinLimit limit;
  EXPECT_EQ(limit.judge("10.9.9.9", false, kStart).verdict, Verdict::wrong) << "a typo";
  for (std::size_t n = 1; n < PinLimit::kMostAddresses; ++n) spend_free_tries(limit, address(n), kStart);
  for (std::size_t n = 0; n < PinLimit::kOverallBudget + 1; ++n) limit.judge(address(1000 + n), false, kStart);
  EXPECT_EQ(limit.judge(address(2000), true, kStart).verdict, Verdict::refused);
  EXPECT_EQ(limit.judge("10.9.9.9", true, kStart).verdict, Verdict::right);
}

TEST(PinLimit, AnIpv4ClientCountsAsItsAddressOverEitherSocket) {
  const struct {
    const char* remote;
    const char* counted;
  } cases[] = {{"192.168.1.20", "192.168.1.20"},
               {"::ffff:192.168.1.20", "192.168.1.20"},
               {"fe80::1", "fe80::1"},
               {"::ffff:1", "::ffff:1"}};
  for (const auto& c : cases) EXPECT_EQ(client_address(c.remote), c.counted) << c.remote;
}

}  // namespace
}  // namespace cuedeck::web
