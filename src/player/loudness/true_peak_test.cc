// The true-peak meter against libebur128's own on signals that find its
// faults: clicks, the worst overshoot, noise, a tone near the top of the
// band, in blocks of every size; a stretch kept only as history, and the
// values a measured stretch's last samples still reach.
#include "player/loudness/true_peak.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace cuedeck::player {
namespace {

double libebur128_true_peak(const std::vector<float>& samples, int channels) {
  ebur128_state* state = ebur128_init(static_cast<unsigned>(channels), 44100, EBUR128_MODE_TRUE_PEAK);
  ebur128_add_frames_float(state, samples.data(), samples.size() / static_cast<size_t>(channels));
  double peak = 0;
  for (int channel = 0; channel < channels; ++channel) {
    double value = 0;
    ebur128_true_peak(state, static_cast<unsigned>(channel), &value);
    peak = std::max(peak, value);
  }
  ebur128_destroy(&state);
  return peak;
}

double meter_peak(const std::vector<float>& samples, int channels, size_t block) {
  TruePeakMeter meter(channels);
  const size_t frames = samples.size() / static_cast<size_t>(channels);
  for (size_t at = 0; at < frames; at += block) {
    meter.add(samples.data() + at * static_cast<size_t>(channels), std::min(block, frames - at), true);
  }
  return meter.peak();
}

std::vector<float> signal(int channels, size_t frames, const std::function<float(size_t, int)>& value) {
  std::vector<float> samples;
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) samples.push_back(value(i, c));
  }
  return samples;
}

TEST(TruePeakMeter, ReadsAsLibebur128OnEverySignalAndBlockSize) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.7f, 0.7f);
  const std::vector<float> white = signal(2, 20000, [&](size_t, int) { return noise(random); });
  // The pattern that brings out the half-sample phase's whole overshoot.
  const float worst[] = {1, -1, 1, -1, 1, -1, -1, 1, -1, 1, -1, 1};
  const struct {
    const char* what;
    int channels;
    std::vector<float> samples;
  } cases[] = {
      {"clicks", 2, signal(2, 20000, [](size_t i, int) { return i % 441 == 100 ? 1.0f : i % 441 == 101 ? -1.0f : 0.0f; })},
      {"the worst overshoot, mono", 1, signal(1, 2000, [&](size_t i, int) { return i >= 500 && i < 512 ? 0.5f * worst[i - 500] : 0.0f; })},
      {"white noise", 2, white},
      {"a tone at 20 kHz, channels apart", 2,
       signal(2, 20000, [](size_t i, int c) { return static_cast<float>((c + 1) * 0.3 * std::sin(2 * M_PI * 20000.0 * i / 44100)); })},
  };
  for (const auto& c : cases) {
    const double expected = libebur128_true_peak(c.samples, c.channels);
    for (size_t block : {1152u, 576u, 7u, 1u, 20000u}) {
      EXPECT_NEAR(meter_peak(c.samples, c.channels, block), expected, expected * 1e-6) << c.what << ", blocks of " << block;
    }
  }
  EXPECT_NEAR(meter_peak(cases[1].samples, 1, 1152) / 0.5, 1.86418, 1e-4);
  EXPECT_LE(meter_peak(cases[1].samples, 1, 1152) / 0.5, TruePeakMeter::kLargestOvershoot);
}

// A loud stretch kept only as history is not measured, but a measured
// stretch that follows starts from its samples, as the whole song would;
// and a click on a measured stretch's last sample is found although the
// stretch after it is not measured.
TEST(TruePeakMeter, StretchesKeptAsHistoryAndTheValuesAfterAMeasuredOne) {
  const std::vector<float> loud(1152 * 2, 0.9f);
  std::vector<float> quiet(1152 * 2, 0.0f);
  TruePeakMeter meter(2);
  meter.add(loud.data(), 1152, false);
  meter.add(quiet.data(), 1152, true);
  std::vector<float> both = loud;
  both.insert(both.end(), quiet.begin(), quiet.end());
  // The step from 0.9 to silence rings past 0.9 between the samples.
  EXPECT_GT(meter.peak(), 0.9);
  EXPECT_NEAR(meter.peak(), libebur128_true_peak(both, 2), 1e-6);

  std::vector<float> clicked(1152 * 2, 0.0f);
  clicked[1151 * 2] = 0.8f;
  clicked[1150 * 2] = -0.8f;
  TruePeakMeter edge(2);
  edge.add(clicked.data(), 1152, true);
  edge.add(quiet.data(), 1152, false);
  std::vector<float> whole = clicked;
  whole.insert(whole.end(), quiet.begin(), quiet.end());
  EXPECT_NEAR(edge.peak(), libebur128_true_peak(whole, 2), 1e-6);
  EXPECT_GT(edge.peak(), 0.81);  // between the click and the silence after it
}

TEST(TruePeakMeter, SamplePeakIsTheLargestMagnitude) {
  const float samples[] = {0.1f, -0.75f, 0.5f, 0.0f};
  EXPECT_FLOAT_EQ(sample_peak_of(samples, 4), 0.75f);
  EXPECT_EQ(sample_peak_of(samples, 0), 0.0);
}

}  // namespace
}  // namespace cuedeck::player
