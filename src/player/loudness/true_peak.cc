// TruePeakMeter: the coefficients computed as libebur128 computes them,
// applied tap by tap over a whole block so that each tap is one vector
// multiply-add across the block.
#include "player/loudness/true_peak.h"

#include <algorithm>
#include <cmath>

namespace cuedeck::player {
namespace {

constexpr int kTaps = 49;
constexpr int kFactor = 4;

// Phase f (1 to 3) of the interpolator, as the coefficient on the sample
// `kHistory - t` steps back for t = 0 ... kHistory: the taps sit every
// kFactor along the windowed sinc, the later sample first.
std::vector<float> phase_coefficients(int phase) {
  std::vector<float> taps(TruePeakMeter::kHistory + 1, 0.0f);
  for (int j = phase; j < kTaps; j += kFactor) {
    const double m = j - (kTaps - 1) / 2.0;
    const double sinc = std::sin(m * M_PI / kFactor) / (m * M_PI / kFactor);
    const double window = 0.5 * (1 - std::cos(2 * M_PI * j / (kTaps - 1)));
    taps[TruePeakMeter::kHistory - static_cast<size_t>(j / kFactor)] = static_cast<float>(sinc * window);
  }
  return taps;
}

float largest_magnitude(const float* values, std::size_t count, float start) {
  float top = start;
  for (std::size_t i = 0; i < count; ++i) {
    const float value = std::fabs(values[i]);
    top = value > top ? value : top;
  }
  return top;
}

}  // namespace

TruePeakMeter::TruePeakMeter(int channels)
    : channels_(channels), history_(static_cast<size_t>(channels), std::vector<float>(kHistory, 0.0f)) {
  for (int phase = 1; phase < kFactor; ++phase) phases_[static_cast<size_t>(phase - 1)] = phase_coefficients(phase);
}

void TruePeakMeter::add(const float* interleaved, std::size_t frames, bool measure) {
  // After a measured stretch, the values between its last samples come
  // only with the next samples.
  const std::size_t steps = measure ? frames : last_measured_ ? std::min(frames, kHistory) : 0;
  last_measured_ = measure;
  for (int channel = 0; channel < channels_; ++channel) {
    std::vector<float>& line = history_[static_cast<size_t>(channel)];
    line.resize(kHistory + frames);
    for (std::size_t i = 0; i < frames; ++i) {
      line[kHistory + i] = interleaved[i * static_cast<size_t>(channels_) + static_cast<size_t>(channel)];
    }
    if (steps > 0) measure_channel(channel, steps);
    std::copy(line.end() - kHistory, line.end(), line.begin());
    line.resize(kHistory);
  }
}

// Value k of a phase interpolates between samples k - 7 and k - 6 of the
// block (counting its history), as libebur128's delay line does.
void TruePeakMeter::measure_channel(int channel, std::size_t steps) {
  const float* line = history_[static_cast<size_t>(channel)].data();
  float top = static_cast<float>(peak_);
  top = largest_magnitude(line + kHistory, steps, top);
  sums_.resize(steps);
  for (const std::vector<float>& taps : phases_) {
    std::fill(sums_.begin(), sums_.end(), 0.0f);
    for (std::size_t t = 0; t <= kHistory; ++t) {
      const float coefficient = taps[t];
      if (coefficient == 0.0f) continue;
      const float* from = line + t;
      float* sums = sums_.data();
      for (std::size_t k = 0; k < steps; ++k) sums[k] += coefficient * from[k];
    }
    top = largest_magnitude(sums_.data(), steps, top);
  }
  peak_ = top;
}

double sample_peak_of(const float* interleaved, std::size_t count) {
  return largest_magnitude(interleaved, count, 0.0f);
}

}  // namespace cuedeck::player
