// The CUEDECK_LOUDNESS value: a number of LUFS in range, or `off`.
#include "base/loudness_setting.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace cuedeck {

std::optional<LoudnessSetting> parse_loudness_setting(const char* value, std::string* error) {
  if (value == nullptr || *value == '\0') return LoudnessSetting{};
  const std::string_view text(value);
  if (text == "off") return LoudnessSetting{std::nullopt};
  double target = 0;
  // from_chars takes no leading '+' or blanks and no hex without asking.
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), target);
  if (failure == std::errc() && end == text.data() + text.size() && std::isfinite(target) &&
      target >= kLowestLoudnessTarget && target <= kHighestLoudnessTarget) {
    return LoudnessSetting{target};
  }
  *error = "CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not '" + std::string(text) + "'";
  return std::nullopt;
}

}  // namespace cuedeck
