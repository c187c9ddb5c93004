// DOS-side names: translation with stand-ins, case-blind comparison and
// wildcard matching.
#include "dos/dos_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace cuedeck::dos {
namespace {

// A name that translates exactly is its own DOS name; one that needs a
// stand-in gets a six-digit hex tail before its extension.
TEST(DosNames, HostNamesAsTheDosSideSeesThem) {
  const struct {
    std::string_view host, dos;
    bool tailed;
  } cases[] = {
      {"Song.mp3", "Song.mp3", false},
      {"Beyonc\xC3\xA9.mp3", "Beyonc\x82.mp3", false},
      {"a\tb\nc\rd\x1A" "e.mp3", "a_b_c_d_e.mp3", true},
      {"say \"hi\" <now> | *?.mp3", "say _hi_ _now_ _ __.mp3", true},
      {"back\\slash:colon.mp3", "back_slash_colon.mp3", true},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "__.mp3", true},          // no CP437 form
      {"bad\xFF\xFE.mp3", "bad__.mp3", true},                    // invalid bytes
      {"over\xC0\xAF" "long.mp3", "over__long.mp3", true},       // overlong slash
      {"cut\xE2\x96", "cut__", true},                            // truncated sequence
      {"\xE2\x98\xBA\xE2\x99\xAA.mp3", "__.mp3", true},          // glyphs of codes 1 and 13
      {"house\xE2\x8C\x82.mp3", "house\x7F.mp3", false},
      {"del\x7F.mp3", "del_.mp3", true},
      {"100% & more; `x` $y ^z !.mp3", "100% & more; `x` $y ^z !.mp3", false},
      {"a_b.mp3", "a_b.mp3", false},
      {".hidden", ".hidden", false},
  };
  for (const auto& c : cases) {
    const std::string name = dos_name_from_host(c.host);
    EXPECT_EQ(translates_exactly(c.host), !c.tailed) << c.host;
    if (!c.tailed) {
      EXPECT_EQ(name, c.dos) << c.host;
      continue;
    }
    const std::size_t dot = c.dos.rfind('.');
    const std::string stem(c.dos.substr(0, dot)), ext(dot == std::string_view::npos ? "" : c.dos.substr(dot));
    ASSERT_EQ(name.size(), c.dos.size() + 7) << c.host;
    EXPECT_EQ(name.substr(0, stem.size()), stem) << c.host;
    EXPECT_EQ(name[stem.size()], '~') << c.host;
    EXPECT_EQ(name.substr(stem.size() + 1, 6).find_first_not_of("0123456789ABCDEF"), std::string::npos)
        << name;
    EXPECT_EQ(name.substr(stem.size() + 7), ext) << c.host;
  }
}

// The tails written out: every listing, screen and history names a song by
// them, so a change of the hash (or of where the tail goes) renames every
// such song. Worked out once from FNV-1a of the host bytes, folded to 24 bits.
TEST(DosNames, TailedNamesComeOutExactly) {
  const std::string longest(200, 'L');
  const struct {
    std::string host, dos;
  } cases[] = {
      {"\xD0\x90\xD0\x91\xD0\x92.mp3", "___~646E60.mp3"},              // Cyrillic
      {"\xD0\x93\xD0\x94\xD0\x95.mp3", "___~3C8435.mp3"},              // the same length
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "__~F66CE6.mp3"},               // CJK
      {"\xE2\x98\xBA\xE2\x99\xAA.mp3", "__~DAEC96.mp3"},               // glyphs of codes 1 and 13
      {"Beyonc\xC3\xA9 \xD0\x96.mp3", "Beyonc\x82 _~2D2D4D.mp3"},     // part code page 437
      {"bad\xFF\xFE.mp3", "bad__~322A16.mp3"},                           // invalid bytes
      {"\xFF\xFE.mp3", "__~1E8F13.mp3"},
      {"over\xC0\xAF" "long.mp3", "over__long~61581C.mp3"},             // overlong slash
      {"cut\xE2\x96", "cut__~1B5C32"},                                   // truncated, no extension
      {"say \"hi\" <now> | *?.mp3", "say _hi_ _now_ _ __~5930B1.mp3"},
      {"back\\slash:colon.mp3", "back_slash_colon~8F167F.mp3"},
      {"a\tb\nc\rd\x1A" "e.mp3", "a_b_c_d_e~B0A0C5.mp3"},
      {"del\x7F.mp3", "del_~2153FE.mp3"},
      {"a\"b.mp3", "a_b~B90ED7.mp3"},
      {"a|b.mp3", "a_b~05D1DF.mp3"},
      {"a<b.mp3", "a_b~C28FCD.mp3"},
      {"no extension?", "no extension_~3D8C09"},
      {".\xFF", "._~D35ED8"},                                             // a leading dot is no extension
      {"two.dots|here.mp3", "two.dots_here~2262C7.mp3"},                   // before the last dot
      {"song.mp|", "song~476713.mp_"},
      {longest + "|.mp3", longest + "_~34E5A1.mp3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dos_name_from_host(c.host), c.dos) << c.host;
    EXPECT_FALSE(translates_exactly(c.host)) << c.host;
  }
}

// Names that look alike on the DOS side still name different files, and the
// same file keeps its name.
TEST(DosNames, LookAlikeHostNamesGetDistinctStableNames) {
  const std::vector<std::vector<std::string>> groups = {
      {"\xD0\x90\xD0\x91\xD0\x92.mp3", "\xD0\x93\xD0\x94\xD0\x95.mp3", "\xD0\x96\xD0\x97\xD0\x98.mp3",
       "\xD0\x99\xD0\x9A\xD0\x9B.mp3", "\xD0\x9C\xD0\x9D\xD0\x9E.mp3"},
      {"a\"b.mp3", "a|b.mp3", "a_b.mp3", "a<b.mp3"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "\xFF\xFE.mp3", "__.mp3"},
  };
  for (const auto& group : groups) {
    std::set<std::string> names;
    for (const auto& host : group) {
      names.insert(dos_name_from_host(host));
      EXPECT_EQ(dos_name_from_host(host), dos_name_from_host(host));
      EXPECT_TRUE(matches_wildcards(dos_name_from_host(host), "*.mp3")) << host;
    }
    EXPECT_EQ(names.size(), group.size()) << group.front();
  }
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
