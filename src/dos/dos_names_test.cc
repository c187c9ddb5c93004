// DOS-side names: translation with stand-ins, case-blind comparison and
// wildcard matching.
#include "dos/dos_names.h"

#include <gtest/gtest.h>

namespace cuedeck::dos {
namespace {

TEST(DosNames, HostNamesAsTheDosSideSeesThem) {
  const struct {
    std::string_view host, dos;
  } cases[] = {
      {"Song.mp3", "Song.mp3"},
      {"Beyonc\xC3\xA9.mp3", "Beyonc\x82.mp3"},
      {"a\tb\nc\rd\x1A" "e.mp3", "a_b_c_d_e.mp3"},
      {"say \"hi\" <now> | *?.mp3", "say _hi_ _now_ _ __.mp3"},
      {"back\\slash:colon.mp3", "back_slash_colon.mp3"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "__.mp3"},          // no CP437 form
      {"bad\xFF\xFE.mp3", "bad__.mp3"},                    // invalid bytes
      {"over\xC0\xAF" "long.mp3", "over__long.mp3"},       // overlong slash
      {"cut\xE2\x96", "cut__"},                            // truncated sequence
      {"\xE2\x98\xBA\xE2\x99\xAA.mp3", "__.mp3"},          // glyphs of codes 1 and 13
      {"house\xE2\x8C\x82.mp3", "house\x7F.mp3"},
      {"del\x7F.mp3", "del_.mp3"},
      {"100% & more; `x` $y ^z !.mp3", "100% & more; `x` $y ^z !.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(dos_name_from_host(c.host), c.dos) << c.host;
}

TEST(DosNames, NewNamesAreCreatedAsUtf8) {
  EXPECT_EQ(host_name_from_dos("Beyonc\x82.mp3"), "Beyonc\xC3\xA9.mp3");
  EXPECT_TRUE(is_valid_new_name("playing.mp3"));
  for (std::string_view bad : {"", ".", "..", "NUL", "a*b", "a?b", "a\"b", "a<b", "a|b", "a:b", "a\tb"}) {
    EXPECT_FALSE(is_valid_new_name(bad)) << bad;
  }
}

TEST(DosNames, WildcardsMatchWithoutRegardToAsciiCase) {
  const struct {
    std::string_view name, pattern;
    bool matches;
  } cases[] = {
      {"Song.MP3", "*.mp3", true},      {"a.b.mp3", "*.mp3", true},
      {".mp3", "*.mp3", true},          {"x.mp3 ", "*.mp3", false},
      {"x.mp3.part", "*.mp3", false},   {"PLAYING.MP3", "playing.mp3", true},
      {"song1.mp3", "song?.mp3", true}, {"song.mp3", "song?.mp3", false},
      {"README", "*.*", true},          {"a.txt", "*.*", true},
      {"\x82t\x82.mp3", "*.MP3", true}, {"\x82.mp3", "\x90.mp3", false},  // only ASCII folds
      {"aaa", "*a*a*a*", true},         {"aab", "*a*a*a*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matches_wildcards(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
  EXPECT_TRUE(equal_ignoring_case("Song.Mp3", "SONG.mp3"));
  EXPECT_TRUE(is_null_device("NuL"));
  EXPECT_FALSE(is_null_device("nul.mp3"));
}

}  // namespace
}  // namespace cuedeck::dos
