// The address limits: songs waiting from an address, songs it added in the
// last hour, and the songs from the page waiting in all.
#include "web/http/address_quota.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

using Clock = AddressQuota::Clock;
using Verdict = AddressQuota::Verdict;
using namespace std::chrono_literals;

// A listing made at `at` that shows `waiting`.
QueueSnapshot listing(Clock::time_point at, std::vector<SongKey> waiting) {
  QueueSnapshot snapshot;
  snapshot.listed_at = at;
  std::sort(waiting.begin(), waiting.end());
  snapshot.waiting_sorted = std::move(waiting);
  return snapshot;
}

SongKey song(std::uint64_t n) { return SongKey{1, n}; }

TEST(AddressQuota, EachLimitRefusesWithItsOwnVerdictAndTheOthersStillAdd) {
  const auto t0 = Clock::now();
  const struct Case {
    const char* what;
    AddressLimits limits;
    int songs_from_a;      // taken from address a, all still waiting
    bool played_since;     // a later listing no longer shows them
    Clock::duration later; // judged this long after they came
    Verdict a, b;          // for one more song from a, and from b
  } cases[] = {
      {"room", {3, 10, 100}, 2, false, 1s, Verdict::room, Verdict::room},
      {"a's songs waiting fill its limit", {3, 10, 100}, 3, false, 1s, Verdict::address_waiting, Verdict::room},
      {"played songs free the waiting limit", {3, 10, 100}, 3, true, 1s, Verdict::room, Verdict::room},
      {"played songs still count in the hour", {3, 3, 100}, 3, true, 10min, Verdict::address_hour, Verdict::room},
      {"an hour later the address starts afresh", {3, 3, 100}, 3, true, 61min, Verdict::room, Verdict::room},
      {"the ceiling refuses every address", {10, 10, 3}, 3, false, 1s, Verdict::all_waiting, Verdict::all_waiting},
      {"played songs are under the ceiling no more", {10, 10, 3}, 3, true, 1s, Verdict::room, Verdict::room},
  };
  for (const auto& c : cases) {
    AddressQuota quota(c.limits);
    std::vector<SongKey> waiting;
    for (int i = 0; i < c.songs_from_a; ++i) {
      const auto before = listing(t0, waiting);
      ASSERT_EQ(quota.reserve("a", before, t0).verdict, Verdict::room) << c.what;
      quota.record("a", song(static_cast<std::uint64_t>(i)), t0);
      quota.release("a");
      waiting.push_back(song(static_cast<std::uint64_t>(i)));
    }
    const auto now = t0 + c.later;
    const auto after = listing(now, c.played_since ? std::vector<SongKey>{} : waiting);
    const auto judged = quota.judge("a", after, now);
    EXPECT_EQ(judged.verdict, c.a) << c.what;
    EXPECT_EQ(quota.judge("b", after, now).verdict, c.b) << c.what;
    if (judged.verdict == Verdict::address_hour) {
      EXPECT_GT(judged.retry_after, 49min) << c.what;
      EXPECT_LE(judged.retry_after, 50min) << c.what;
      EXPECT_EQ(quota.reason(judged.verdict, judged.retry_after),
                "3 songs came from your address in the last hour; try again in 50 minutes");
    }
  }
}

// A song just taken counts before any listing shows it, and an upload
// under way counts until it ends.
TEST(AddressQuota, SongsUnderWayAndNotYetListedCount) {
  AddressQuota quota({1, 10, 100});
  const auto t0 = Clock::now();
  const auto old = listing(t0 - 1s, {});
  ASSERT_EQ(quota.reserve("a", old, t0).verdict, Verdict::room);
  EXPECT_EQ(quota.reserve("a", old, t0).verdict, Verdict::address_waiting) << "the first is still uploading";
  quota.record("a", song(1), t0);
  quota.release("a");
  EXPECT_EQ(quota.judge("a", old, t0).verdict, Verdict::address_waiting) << "taken after the listing was made";
  EXPECT_EQ(quota.judge("a", listing(t0 + 1s, {}), t0 + 1s).verdict, Verdict::room) << "gone from a later listing";
  EXPECT_EQ(quota.reason(Verdict::address_waiting, {}),
            "a song from your address is waiting; add more once it has played");
}

// A song the fair share held and let in waits on under its new key: it
// still counts for its address once the listing shows only the new one.
TEST(AddressQuota, AHeldSongLetInStillCounts) {
  AddressQuota quota({1, 10, 100});
  const auto t0 = Clock::now();
  const SongKey held{~std::uint64_t{0}, 1}, let_in = song(7);
  ASSERT_EQ(quota.reserve("a", listing(t0 - 1s, {}), t0).verdict, Verdict::room);
  quota.record("a", held, t0);
  quota.release("a");
  quota.moved(held, let_in);
  EXPECT_EQ(quota.judge("a", listing(t0 + 1s, {let_in}), t0 + 1s).verdict, Verdict::address_waiting);
  EXPECT_EQ(quota.judge("a", listing(t0 + 2s, {}), t0 + 2s).verdict, Verdict::room) << "once it has played";
}

}  // namespace
}  // namespace cuedeck::web
