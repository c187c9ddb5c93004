// The output queue model: what a run of writes leaves to be heard.
#include "player/relay/playout_estimate.h"

#include <gtest/gtest.h>

namespace cuedeck::player {
namespace {

using Clock = PlayoutEstimate::Clock;
using std::chrono::milliseconds;

TEST(PlayoutEstimate, QueueFollowsWritesAndTheOutputsRate) {
  // Times are in milliseconds from the origin. A took_ms above 2.5 (kWaited) makes the model treat
  // the write as one that waited for room.
  struct Write { int at_ms; int took_ms; long long frames; };
  struct Case {
    const char* what;
    std::vector<Write> writes;
    int asked_at_ms;
    long long queued;
    long long capacity;
  };
  // In the last case the second write returns at 20 ms: 4410 - 882 + 4410 = 7938 frames, which
  // becomes the capacity. The third also waits, so the queue is set back to 7938 at 110 ms, and
  // the fourth, which does not wait, adds its 441 on top.
  const Case cases[] = {
      {"writes that did not wait add up", {{0, 0, 4410}, {0, 0, 4410}}, 0, 8820, 0},
      {"it plays at its rate meanwhile", {{0, 0, 4410}}, 50, 2205, 0},
      {"and is empty when all is played", {{0, 0, 4410}}, 200, 0, 0},
      // It played 20 ms (882 frames) while the write waited for room.
      {"the first write that waited finds it full",
       {{0, 0, 4410}, {0, 0, 4410}, {0, 20, 4410}}, 20, 12348, 12348},
      {"every later one finds it as full",
       {{0, 0, 4410}, {0, 20, 4410}, {100, 10, 441}, {110, 0, 441}}, 110, 7938 + 441, 7938},
  };
  for (const Case& c : cases) {
    PlayoutEstimate estimate(44100);
    const Clock::time_point origin{};
    for (const Write& w : c.writes) {
      estimate.wrote(w.frames, origin + milliseconds(w.at_ms), origin + milliseconds(w.at_ms + w.took_ms));
    }
    // One frame of slack covers the whole-number division of elapsed time into frames.
    EXPECT_NEAR(estimate.queued(origin + milliseconds(c.asked_at_ms)), c.queued, 1) << c.what;
    EXPECT_EQ(estimate.capacity(), c.capacity) << c.what;
  }
}

TEST(PlayoutEstimate, DropOrDrainEmptiesIt) {
  PlayoutEstimate estimate(48000);
  const Clock::time_point origin{};
  // One second of audio, asked about at the very instant it was written, so playback cannot
  // account for the zero: only emptied() can.
  estimate.wrote(48000, origin, origin);
  estimate.emptied();
  EXPECT_EQ(estimate.queued(origin), 0);
  EXPECT_EQ(estimate.queued_time(origin), std::chrono::microseconds(0));
}

}  // namespace
}  // namespace cuedeck::player
