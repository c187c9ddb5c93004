// The true peak (ITU-R BS.1770's, 4 times oversampled) of interleaved float
// frames, with the very interpolator libebur128 uses (a 49-tap windowed
// sinc in 4 phases), as a loop over each channel's block that the compiler
// vectorises: libebur128's own, sample by sample in double, was most of
// what measuring a song cost. Frames can be only kept as history, so that
// a stretch measured after them starts from the song's own samples.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace cuedeck::player {

class TruePeakMeter {
 public:
  explicit TruePeakMeter(int channels);

  // Takes the next frames; measures them when `measure`, else only keeps
  // them (and measures the few whose values between samples the frames
  // before still reach).
  void add(const float* interleaved, std::size_t frames, bool measure);
  // The largest value measured so far, as a factor (sample peaks included).
  double peak() const { return peak_; }

  // Samples each interpolated value reaches back over.
  static constexpr std::size_t kHistory = 12;
  // No interpolated value passes the largest sample within its reach by
  // more than this (the largest phase's sum of absolute coefficients,
  // 1.86418, +5.41 dB), kept a little above for the float arithmetic.
  static constexpr double kLargestOvershoot = 1.8643;

 private:
  void measure_channel(int channel, std::size_t steps);

  int channels_;
  bool last_measured_ = false;
  std::array<std::vector<float>, 3> phases_;  // the three phases between samples
  std::vector<std::vector<float>> history_;   // per channel: kHistory samples, then the block
  std::vector<float> sums_;
  double peak_ = 0;
};

// The largest absolute sample of the frames, as a factor.
double sample_peak_of(const float* interleaved, std::size_t count);

}  // namespace cuedeck::player
