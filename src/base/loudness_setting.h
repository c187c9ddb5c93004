// CUEDECK_LOUDNESS: the loudness every song is played at, or `off`; one of
// the Settings (settings.h).
#pragma once

#include <optional>
#include <string>

namespace cuedeck {

inline constexpr double kDefaultLoudnessTarget = -16;  // LUFS
inline constexpr double kLowestLoudnessTarget = -30;
inline constexpr double kHighestLoudnessTarget = -8;

struct LoudnessSetting {
  // The integrated loudness songs are levelled to, in LUFS; nullopt: off,
  // every song played exactly as decoded.
  std::optional<double> target_lufs = kDefaultLoudnessTarget;
};

// From the variable's value: unset or empty gives the default. nullopt, with
// a line naming the variable and the value in *error, when it is malformed.
std::optional<LoudnessSetting> parse_loudness_setting(const char* value, std::string* error);

}  // namespace cuedeck
