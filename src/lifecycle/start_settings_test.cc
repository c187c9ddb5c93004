// The exact reading rule of the start settings.
#include "lifecycle/start_settings.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

using enum StartSetting;

// Feeds literal environment arrays to the readers and compares the settings that come out. The
// helper places the entry under test behind an unrelated one, so the search has to pass a name
// that does not match, and ends the array with the null pointer the reader needs. The two tables
// vary one entry at a time; the later tests cover duplicates, the full set and the operator's
// line.
StartSetting read_one(const char* entry, std::string_view name = "VGA") {
  const char* const environment[] = {"PATH=/usr/bin", entry, nullptr};
  return read_start_setting(environment, name);
}

TEST(StartSettings, ValueRule) {
  struct Case {
    const char* entry;
    StartSetting expected;
  };
  // Only the first character counts: "no thanks" is a no, while " Y" starts with a blank and gives
  // nothing.
  const Case cases[] = {
      {"VGA=Y", yes},   {"VGA=y", yes},      {"VGA=T", yes},      {"VGA=true", yes},
      {"VGA=Yes", yes}, {"VGA=N", no},       {"VGA=n", no},       {"VGA=F", no},
      {"VGA=false", no}, {"VGA=no thanks", no},
      {"VGA=", not_given}, {"VGA=1", not_given}, {"VGA= Y", not_given},
      {"VGA=X", not_given},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.entry), c.expected) << c.entry;
}

TEST(StartSettings, NameRule) {
  struct Case {
    const char* entry;
    StartSetting expected;
  };
  const Case cases[] = {
      {"vga=Y", not_given},    // names are case-sensitive
      {"VGAX=Y", not_given},   // longer name
      {"XVGA=Y", not_given},   // name inside another
      {"VG=Y", not_given},     // shorter name
      {"VGA", not_given},      // no "="
      {"VGA Y", not_given},
  };
  for (const Case& c : cases) EXPECT_EQ(read_one(c.entry), c.expected) << c.entry;
}

TEST(StartSettings, FirstMatchingEntryCounts) {
  // The values differ on purpose: taking the last entry would give yes.
  const char* const environment[] = {"HERC=n", "HERC=y", nullptr};
  EXPECT_EQ(read_start_setting(environment, "HERC"), no);
}

TEST(StartSettings, AllFourByName) {
  const char* const environment[] = {"87=Y", "CGASNOWCHK=f", "HERC=t", "COMSPEC=/bin/x", nullptr};
  // VGA has no entry and stays not_given; COMSPEC is no setting and changes nothing.
  EXPECT_EQ(read_start_settings(environment), (StartSettings{yes, no, yes, not_given}));
  EXPECT_EQ(read_start_settings(nullptr), StartSettings{});
}

TEST(StartSettings, TheJournalNamesTheOnesGiven) {
  EXPECT_EQ(ignored_start_settings_line(StartSettings{}), "");
  // The names come out in a fixed order, without gaps for those not given.
  EXPECT_EQ(ignored_start_settings_line({yes, not_given, not_given, no}),
            "cuedeck: start settings without effect on a terminal: 87=yes VGA=no\n");
  EXPECT_EQ(ignored_start_settings_line({no, yes, yes, yes}),
            "cuedeck: start settings without effect on a terminal: 87=no CGASNOWCHK=yes HERC=yes VGA=yes\n");
}

}  // namespace
}  // namespace cuedeck
