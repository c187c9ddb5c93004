// CUEDECK_LOUDNESS: what each value gives, and the line a malformed one gets.
#include "base/loudness_setting.h"

#include <gtest/gtest.h>

#include <vector>

namespace cuedeck {
namespace {

// Runs parse_loudness_setting over tables of accepted and refused values. Unset and empty both
// give -16, both ends of the range are accepted, and `off` gives a setting that holds no target,
// which differs from getting no setting at all.
TEST(LoudnessSetting, ValuesAndTheirTargets) {
  const struct {
    const char* value;  // nullptr: unset
    std::optional<double> target;
  } cases[] = {
      {nullptr, -16}, {"", -16},     {"-16", -16}, {"-30", -30},     {"-8", -8},
      {"-23.5", -23.5}, {"-14.0", -14}, {"off", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto setting = parse_loudness_setting(c.value, &error);
    ASSERT_TRUE(setting) << (c.value ? c.value : "(unset)") << ": " << error;
    EXPECT_EQ(setting->target_lufs, c.target) << (c.value ? c.value : "(unset)");
  }
}

TEST(LoudnessSetting, MalformedValuesAreRefusedByName) {
  // "-31" and "-7.9" lie just outside the range. "-1e1x" starts with a valid -10 and fails only
  // because the whole text must be used up.
  for (const char* value : {"-31", "-7.9", "0", "16", "-16 ", " -16", "+-16", "-16LUFS", "OFF", "Off", "nan",
                            "-inf", "-", "--16", "on", "-1e1x"}) {
    std::string error;
    EXPECT_FALSE(parse_loudness_setting(value, &error)) << value;
    EXPECT_EQ(error, "CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not '" +
                         std::string(value) + "'");
  }
}

}  // namespace
}  // namespace cuedeck
