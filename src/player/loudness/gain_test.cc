// The levelling rule as a table: target, measured loudness and true peak in,
// gain out.
#include "player/loudness/gain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cuedeck::player {
namespace {

// Runs the gain functions on hand-written measures, with no audio decoded. The tables cover the
// gain of a whole song, the cap at 0 dB for a part, and whether the peak decides; the last test
// checks the conversion to a factor.
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(LevellingGain, TargetLoudnessAndTruePeakGiveTheGain) {
  const struct {
    const char* what;
    double target;
    double integrated;
    double true_peak;
    double gain_db;
  } cases[] = {
      {"quiet song raised to the target", -16, -30, -20, 14},
      {"loud master lowered", -16, -4, 0.5, -12},
      {"already at the target", -16, -16, -3, 0},
      {"raise stopped at the ceiling, less the margin", -16, -24, -4, 2.5},
      {"a peak over the ceiling lowers a song at the target", -16, -16, -0.2, -1.3},
      {"lowering never meets the ceiling", -23, -10, -0.1, -13},
      {"another target", -8, -20, -14, 12},
      {"sharp clicks: the ceiling alone", -16, -45, 0, -1.5},
      {"the target just under the ceiling", -16, -20, -5.5, 4},
      {"the ceiling just under the target", -16, -20, -5.4, 3.9},
      {"under the gate: unchanged", -16, -kInf, -60, 0},
      {"too short to gate: unchanged", -16, -HUGE_VAL, -6, 0},
      {"no number: unchanged", -16, std::nan(""), -6, 0},
      {"peak no number: unchanged", -16, -20, std::nan(""), 0},
      {"digital silence peak: the target", -16, -40, -kInf, 24},
  };
  for (const auto& c : cases) {
    // Two values leave whole at its default of true, so nothing caps a raise at 0. For -24 LUFS
    // and a -4 dBTP peak, the target asks for 8 dB but the ceiling leaves -1 - 0.5 + 4 = 2.5, the
    // smaller.
    EXPECT_NEAR(levelling_gain_db(c.target, {c.integrated, c.true_peak}), c.gain_db, 1e-9) << c.what;
  }
}

// Only part of the song measured (it had too little time): never raised.
TEST(LevellingGain, APartMeasuredIsOnlyEverLowered) {
  // The third value sets whole to false. The quiet part would get 14 dB, with 18.5 dB of room, but
  // is capped at 0.
  const struct {
    const char* what;
    LoudnessMeasure measure;
    double gain_db;
  } cases[] = {
      {"quiet part", {-30, -20, false}, 0},
      {"loud part", {-6, -2, false}, -10},
      {"peaks over the ceiling", {-16, 0, false}, -1.5},
      {"under the gate", {-HUGE_VAL, -50, false}, 0},
  };
  for (const auto& c : cases) EXPECT_NEAR(levelling_gain_db(-16, c.measure), c.gain_db, 1e-9) << c.what;
}

TEST(LevellingGain, WhetherThePeakHoldsTheGainBack) {
  // The answer compares the gain with that for a peak of -inf: at -24 LUFS, 2.5 is below 8, so
  // true. Under the gate both gains are 0, so false.
  const struct {
    const char* what;
    LoudnessMeasure measure;
    bool holds_back;
  } cases[] = {
      {"raised to the target, the peak well under", {-20, -10}, false},
      {"raised only to the ceiling", {-24, -4}, true},
      {"lowered, the peak far under", {-6, -2}, false},
      {"a peak over the ceiling at the target", {-16, -0.2}, true},
      {"under the gate", {-HUGE_VAL, 0}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(peak_holds_gain_back(-16, c.measure), c.holds_back) << c.what;
}

TEST(LevellingGain, FactorIsTheGainOnTheSamples) {
  // 6 dB gives 10^(6/20) = 1.995, hence the wide tolerance.
  EXPECT_NEAR(levelling_factor(-16, {-22, -20}), 2.0, 0.01);   // +6.02 dB
  EXPECT_NEAR(levelling_factor(-16, {-10, -1}), 0.5, 0.01);    // -6.02 dB
  // An ungated song gets 0 dB, and 10^0 is exactly 1.
  EXPECT_DOUBLE_EQ(levelling_factor(-16, {-kInf, -3}), 1.0);
}

}  // namespace
}  // namespace cuedeck::player
