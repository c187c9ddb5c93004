// The levelling rule: one constant gain per song that brings its integrated
// loudness to the target, held back where the song's true peak would pass
// the ceiling. No compression: the song's own dynamics stay as they are.
#pragma once

namespace cuedeck::player {

// What the player measures of a song (EBU R128 / ITU-R BS.1770).
struct LoudnessMeasure {
  double integrated_lufs = 0;  // -inf (or -HUGE_VAL) when too short or too quiet to gate
  double true_peak_dbtp = 0;   // of the louder channel; -inf for digital silence
  // False when only part of the song could be measured in the time it had:
  // its loudest stretch may be elsewhere.
  bool whole = true;
  // False when true_peak_dbtp is only a bound from above (the sample peak
  // with the true-peak meter's largest overshoot), kept where at the target
  // it was measured for the bound held the gain back nowhere.
  bool peak_exact = true;
};

// Nothing played may pass this true peak, so that nothing clips on the way
// to the speaker (a lossy stream, a resampler, a converter's own overshoot).
inline constexpr double kPeakCeilingDbtp = -1;
// libebur128 interpolates 4 times over; on the sharpest transients (clicks)
// a finer meter reads up to about 0.3 dB more between the samples, so the
// gain keeps this much in hand: the ceiling holds on any meter.
inline constexpr double kPeakMarginDb = 0.5;

// The ceiling less its margin, less `db`: the most gain a true peak of
// `db` dBTP allows, and the highest true peak a gain of `db` dB allows.
inline double room_under_ceiling_db(double db) { return kPeakCeilingDbtp - kPeakMarginDb - db; }

// The gain in dB: target - integrated, at most what keeps the true peak at
// the ceiling less the margin, and never above 0 for a measure that is not
// whole (an unmeasured peak could be anywhere). 0 (the song unchanged) when
// the song could not be gated or the figures are not numbers.
double levelling_gain_db(double target_lufs, const LoudnessMeasure& measure);

// Whether the true peak, not the target, decides the gain: a peak that is
// only a bound must then be measured exactly.
bool peak_holds_gain_back(double target_lufs, const LoudnessMeasure& measure);

// The same as a factor on the samples.
double levelling_factor(double target_lufs, const LoudnessMeasure& measure);

}  // namespace cuedeck::player
