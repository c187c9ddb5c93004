// The recording reader on made-up recordings: it must find each fault that
// the gapless test is there to catch.
#include "support/audio/tone_recording.h"

#include <gtest/gtest.h>

#include <cmath>

namespace cuedeck::testing {
namespace {

constexpr int kRate = 44100;

struct Piece {
  double frequency;  // 0: silence
  long frames;
  // An explicit start can lay a piece over an earlier one, which is how two songs at once are
  // made.
  long starts_at = -1;  // -1: right after the piece before
  long skip = 0;        // frames of the tone's start left out
};

std::vector<std::int16_t> render(const std::vector<Piece>& pieces) {
  std::vector<double> mix;
  long at = 0;
  for (const Piece& p : pieces) {
    const long start = p.starts_at >= 0 ? p.starts_at : at;
    // The mix only grows, and new room is silent, so a piece laid over another adds to it.
    if (mix.size() < static_cast<size_t>(start + p.frames)) mix.resize(static_cast<size_t>(start + p.frames), 0.0);
    for (long k = 0; k < p.frames; ++k) {
      // Skipped frames advance the phase, so the piece sounds like a tone with its start cut off.
      // Two overlapping tones peak at 32000 at most, below the clamp.
      if (p.frequency > 0) mix[static_cast<size_t>(start + k)] += 16000 * std::sin(2 * M_PI * p.frequency * static_cast<double>(k + p.skip) / kRate);
    }
    // The next piece follows the one listed last, even if that one was placed by hand.
    at = start + p.frames;
  }
  std::vector<std::int16_t> out;
  for (double v : mix) out.push_back(static_cast<std::int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0))));
  return out;
}

// Each tone lasts one second, 44100 frames.
const std::vector<ExpectedTone> kTones = {{300, kRate}, {400, kRate}, {500, kRate}};

TEST(ToneRecording, FindsEachFault) {
  struct Case {
    const char* what;
    std::vector<Piece> recording;
    std::vector<long> gaps;  // when no fault is expected
    std::string fault;       // start of the first fault, "" for none
  };
  // In "two songs at once" the third tone starts at 88200 - 2205 = 85995, so it overlaps the
  // second by 2205 frames, 50 ms. Three tones give two gaps; silence before the first or after the
  // last is not among them.
  const Case cases[] = {
      {"back to back", {{0, 500}, {300, kRate}, {400, kRate}, {500, kRate}, {0, 500}}, {0, 0}, ""},
      {"pauses are counted in samples",
       {{300, kRate}, {0, 441}, {400, kRate}, {0, 1323}, {500, kRate}}, {441, 1323}, ""},
      {"the intro's start may be missing", {{300, kRate - 400, -1, 400}, {400, kRate}, {500, kRate}}, {0, 0}, ""},
      {"a song cut at its start", {{300, kRate}, {400, kRate - 441, -1, 441}, {500, kRate}}, {}, "tone 1 lasted"},
      {"a song after a pause may miss its start",
       {{300, kRate}, {0, 2000}, {400, kRate - 441, -1, 441}, {500, kRate}}, {2000, 0}, ""},
      {"a song cut at its end", {{300, kRate}, {400, kRate - 441}, {500, kRate}}, {}, "tone 1 lasted"},
      {"songs out of order", {{300, kRate}, {500, kRate}, {400, kRate}}, {}, "heard tone 2 in place 1"},
      {"a song missing", {{300, kRate}, {400, kRate}}, {}, "heard 2 tones, not 3"},
      {"two songs at once",
       {{300, kRate}, {400, kRate}, {500, kRate, 2 * kRate - 2205}}, {}, "two tones at once"},
      {"unknown sound", {{300, kRate}, {1700, 2000}, {400, kRate}, {500, kRate}}, {}, "unknown sound"},
  };
  for (const Case& c : cases) {
    const ToneReport report = read_tones(render(c.recording), kTones, 200, 2205);
    if (c.fault.empty()) {
      EXPECT_EQ(report.faults, std::vector<std::string>{}) << c.what;
      ASSERT_EQ(report.gaps.size(), c.gaps.size()) << c.what;
      // Six frames of tolerance are about 0.14 ms.
      for (size_t i = 0; i < c.gaps.size(); ++i) EXPECT_NEAR(report.gaps[i], c.gaps[i], 6) << c.what << " gap " << i;
    } else {
      // Stops the test here, since front() on an empty list is undefined. Only the first fault is
      // compared, and only its beginning.
      ASSERT_FALSE(report.faults.empty()) << c.what;
      EXPECT_EQ(report.faults.front().rfind(c.fault, 0), 0u) << c.what << ": " << report.faults.front();
    }
  }
}

}  // namespace
}  // namespace cuedeck::testing
