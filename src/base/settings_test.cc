// The settings read from an environment block: each variable, its
// default, and the drive made absolute once, so that commands started in
// the drive's folders find the same drive.
#include "base/settings.h"

#include <gtest/gtest.h>

#include <vector>

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

// Feeds small environment blocks to read_settings and checks the resulting fields. This helper
// adds the null pointer that ends a block and reports a refusal as a failure, then returns
// defaults so that the calling test can go on. It therefore suits accepted values only; tests of
// refusals call read_settings themselves and look at the error line. Entries a test leaves out
// count as unset, since the real environment is not consulted.
Settings from(std::vector<const char*> entries) {
  entries.push_back(nullptr);
  std::string error;
  const auto settings = read_settings(entries.data(), &error);
  EXPECT_TRUE(settings.has_value()) << error;
  return settings.value_or(Settings{});
}

TEST(Settings, DriveVariableThenDataHomeThenHome) {
  // With both set, the drive variable wins and is used as it stands, without the cuedeck/drive_c
  // ending that the data home gets.
  EXPECT_EQ(from({"CUEDECK_DRIVE_C=/srv/drive_c", "XDG_DATA_HOME=/data"}).drive_root, "/srv/drive_c");
  EXPECT_EQ(from({"XDG_DATA_HOME=/data", "HOME=/home/u"}).drive_root, "/data/cuedeck/drive_c");
  // A relative XDG_DATA_HOME is ignored.
  EXPECT_EQ(from({"XDG_DATA_HOME=data", "HOME=/home/u"}).drive_root,
            "/home/u/.local/share/cuedeck/drive_c");
  EXPECT_EQ(from({"HOME=/home/u"}).drive_root, "/home/u/.local/share/cuedeck/drive_c");
  // The name must match whole.
  EXPECT_EQ(from({"CUEDECK_DRIVE_CX=/x", "HOME=/home/u"}).drive_root,
            "/home/u/.local/share/cuedeck/drive_c");
}

TEST(Settings, ARelativeDriveIsMadeAbsoluteFromTheStartFolder) {
  // The expected path is built from the current folder at the time of the call, so nothing may
  // change folder in between.
  EXPECT_EQ(from({"CUEDECK_DRIVE_C=drive_c"}).drive_root, fs::current_path() / "drive_c");
  EXPECT_TRUE(from({"CUEDECK_DRIVE_C=./a/../drive_c"}).drive_root.is_absolute());
}

TEST(Settings, SettleTimeAndAudio) {
  const struct {
    const char* entry;
    // The first row has a longer name that merely begins with the variable's, so its 9 must not be
    // taken. An empty value keeps the default of 2, while an explicit 0 is a real setting.
    long seconds;
  } cases[] = {{"CUEDECK_SETTLE_SECONDS_NOT=9", 2}, {"CUEDECK_SETTLE_SECONDS=", 2}, {"CUEDECK_SETTLE_SECONDS=0", 0},
               {"CUEDECK_SETTLE_SECONDS=5", 5}, {"CUEDECK_SETTLE_SECONDS=86400", 86400}};
  for (const auto& c : cases) EXPECT_EQ(from({c.entry}).settle_time, std::chrono::seconds(c.seconds)) << c.entry;
  EXPECT_EQ(from({"CUEDECK_SETTLE_SECONDS=7"}).settle_time, std::chrono::seconds(7));
  EXPECT_FALSE(from({}).audio.has_value());
  // Unlike the numbers, an empty CUEDECK_AUDIO counts as set and is passed on as an empty string.
  EXPECT_EQ(from({"CUEDECK_AUDIO="}).audio, "");
  EXPECT_EQ(from({"CUEDECK_AUDIO=wav:out.wav"}).audio, "wav:out.wav");
}

// The reading refuses exactly what is malformed, naming the variable and
// the value; what it takes gives the setting or, empty, its default.
TEST(Settings, MalformedNumbersAreRefusedNamingVariableAndValue) {
  const struct {
    const char* entry;
    const char* error;  // empty: taken
    long settle_seconds = 2;
  } cases[] = {
      {"CUEDECK_SETTLE_SECONDS=0", "", 0},
      {"CUEDECK_SETTLE_SECONDS=86400", "", 86400},
      {"CUEDECK_SETTLE_SECONDS=", ""},
      {"CUEDECK_SETTLE_SECONDS=86401", "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '86401'"},
      {"CUEDECK_SETTLE_SECONDS=999999", "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '999999'"},
      {"CUEDECK_SETTLE_SECONDS=-1", "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '-1'"},
      {"CUEDECK_SETTLE_SECONDS=+3", "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '+3'"},
      {"CUEDECK_SETTLE_SECONDS=3s", "CUEDECK_SETTLE_SECONDS must be a whole number from 0 to 86400, not '3s'"},
      {"CUEDECK_JOURNAL_FD=", ""},
      {"CUEDECK_JOURNAL_FD=900", ""},  // a number, though not open: no journal
      {"CUEDECK_JOURNAL_FD=x9", "CUEDECK_JOURNAL_FD must be a descriptor number, not 'x9'"},
  };
  for (const auto& c : cases) {
    // HOME is given so that the default drive does not depend on the user database.
    const char* const environment[] = {"HOME=/home/u", c.entry, nullptr};
    std::string error;
    const auto settings = read_settings(environment, &error);
    EXPECT_EQ(error, c.error) << c.entry;
    // Error text and settings exclude each other: a row with no expected error must give settings,
    // and a row with one must give none.
    EXPECT_EQ(settings.has_value(), *c.error == '\0') << c.entry;
    if (settings) {
      EXPECT_EQ(settings->settle_time, std::chrono::seconds(c.settle_seconds)) << c.entry;
      // Holds for 900 as long as the test process has no such descriptor open; the number is
      // accepted but yields no journal.
      EXPECT_FALSE(settings->journal_fd.has_value()) << c.entry;
    }
  }
}

TEST(Settings, SearchPathFromPathElseTheDefault) {
  EXPECT_EQ(from({}).search_path, kDefaultSearchPath);
  EXPECT_EQ(from({"PATH=/opt/bin:/bin"}).search_path, "/opt/bin:/bin");
  // An empty PATH is kept empty and does not bring back the default, so a search through it finds
  // nothing.
  EXPECT_EQ(from({"PATH="}).search_path, "");
}

TEST(Settings, LoudnessByItsWholeNameElseTheDefault) {
  // The longer name comes first in the block, so matching by prefix would pick up `off` instead of
  // -20.
  EXPECT_EQ(from({"CUEDECK_LOUDNESSX=off", "CUEDECK_LOUDNESS=-20"}).loudness.target_lufs, -20);
  EXPECT_EQ(from({"CUEDECK_LOUDNESSX=off"}).loudness.target_lufs, kDefaultLoudnessTarget);
  EXPECT_FALSE(from({"CUEDECK_LOUDNESS=off"}).loudness.target_lufs.has_value());
  // Read directly, because `from` would count the refusal as a failure.
  const char* const loud[] = {"CUEDECK_LOUDNESS=loud", nullptr};
  std::string error;
  EXPECT_FALSE(read_settings(loud, &error));
  EXPECT_EQ(error, "CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not 'loud'");
}

}  // namespace
}  // namespace cuedeck
