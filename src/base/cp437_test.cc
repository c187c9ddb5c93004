// The CP437 table: PC glyphs for the control codes, the upper half, and
// the inverse lookup.
#include "base/cp437.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <set>

namespace cuedeck {
namespace {

// Code 10 expects U+25D9 and not a line feed, and code 0 expects the same blank as code 32.
TEST(Cp437, GlyphsOfControlCodesAndUpperHalf) {
  const struct {
    // An int, so that a failed check prints the number; a std::uint8_t would print as a character.
    int code;
    char32_t unicode;
  } cases[] = {{0, 0x0020}, {1, 0x263A}, {7, 0x2022}, {10, 0x25D9}, {13, 0x266A}, {26, 0x2192},
               {31, 0x25BC}, {32, 0x0020}, {65, 0x0041}, {127, 0x2302}, {128, 0x00C7},
               {130, 0x00E9}, {158, 0x20A7}, {179, 0x2502}, {201, 0x2554}, {219, 0x2588},
               {224, 0x03B1}, {225, 0x00DF}, {254, 0x25A0}, {255, 0x00A0}};
  for (const auto& c : cases) {
    EXPECT_EQ(unicode_from_cp437(static_cast<std::uint8_t>(c.code)), c.unicode) << c.code;
  }
}

// Code 0 stays out of the loop: it shares U+0020 with code 32, so the set would refuse the second
// of them.
TEST(Cp437, EveryCodeFrom1RoundTripsThroughItsUnicodeForm) {
  std::set<char32_t> seen;
  for (int code = 1; code < 256; ++code) {
    const char32_t unicode = unicode_from_cp437(static_cast<std::uint8_t>(code));
    EXPECT_TRUE(seen.insert(unicode).second) << "code " << code << " shares its glyph";
    EXPECT_EQ(cp437_from_unicode(unicode), code);
  }
  // The inverse is not symmetric here: code 0 reads as U+0020, yet code point 0 still gives code
  // 0.
  EXPECT_EQ(cp437_from_unicode(0), 0);
  EXPECT_EQ(cp437_from_unicode(0x20AC), std::nullopt);  // euro sign
  EXPECT_EQ(cp437_from_unicode(0x007F), std::nullopt);  // DEL is drawn as the house, 127
  EXPECT_EQ(cp437_from_unicode(0x000A), std::nullopt);
}

TEST(Cp437, Utf8FormsOfTexts) {
  // Byte 0x82 is code 130, U+00E9, which takes the two bytes C3 A9 in UTF-8.
  EXPECT_EQ(utf8_from_cp437("Beyonc\x82"), "Beyonc\xC3\xA9");
  EXPECT_EQ(utf8_from_cp437("\xDB\x01"), "\xE2\x96\x88\xE2\x98\xBA");
  std::string out;
  // A code point above U+FFFF needs the four-byte form, which no CP437 glyph in these tests
  // reaches.
  append_utf8(out, 0x1F3B5);
  EXPECT_EQ(out, "\xF0\x9F\x8E\xB5");
}

}  // namespace
}  // namespace cuedeck
