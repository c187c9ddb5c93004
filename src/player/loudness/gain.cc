// levelling_gain_db() and its limits.
#include "player/loudness/gain.h"

#include <algorithm>
#include <cmath>

namespace cuedeck::player {

double levelling_gain_db(double target_lufs, const LoudnessMeasure& measure) {
  // libebur128 gives -HUGE_VAL for a song whose every block lies under the
  // -70 LUFS gate or that is shorter than one 400 ms block: nothing to level.
  if (!std::isfinite(measure.integrated_lufs) || !std::isfinite(target_lufs)) return 0;
  const double towards_target = target_lufs - measure.integrated_lufs;
  if (std::isnan(measure.true_peak_dbtp)) return 0;
  // A silent song's peak is -inf: the target alone decides.
  const double allowed = measure.whole ? HUGE_VAL : 0.0;
  if (!std::isfinite(measure.true_peak_dbtp)) return std::min(towards_target, allowed);
  return std::min({towards_target, room_under_ceiling_db(measure.true_peak_dbtp), allowed});
}

bool peak_holds_gain_back(double target_lufs, const LoudnessMeasure& measure) {
  LoudnessMeasure without_peak = measure;
  without_peak.true_peak_dbtp = -HUGE_VAL;
  return levelling_gain_db(target_lufs, measure) < levelling_gain_db(target_lufs, without_peak);
}

double levelling_factor(double target_lufs, const LoudnessMeasure& measure) {
  return std::pow(10.0, levelling_gain_db(target_lufs, measure) / 20.0);
}

}  // namespace cuedeck::player
