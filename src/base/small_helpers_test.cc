// The shared helpers at their edges: ASCII case, environment lookup, hex
// and FNV-1a.
#include <gtest/gtest.h>

#include <string>

#include "base/ascii.h"
#include "base/environment.h"
#include "base/fnv_hash.h"
#include "base/hex.h"

namespace cuedeck {
namespace {

// These tests pin each helper at the inputs where a plausible implementation would slip:
// neighbours of a range, near-miss names, malformed digits and empty texts. The hex cases also
// feed one function's result into the other, so encoder and decoder must agree. No test shares
// state with another.
TEST(AsciiLower, OnlyAToZChange) {
  // The bytes around A-Z, and code page 437 and UTF-8 letters, stay.
  EXPECT_EQ(ascii_lower(std::string_view("@AZ[`az{")), "@az[`az{");
  EXPECT_EQ(ascii_lower(std::string_view("\x8E\xC3\x84")), "\x8E\xC3\x84");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_lower(std::string_view("")), "");
}

TEST(EnvironmentValue, FirstEntryOfExactlyThatName) {
  // Two near misses come first, a longer name and an entry without "=", so neither a prefix match
  // nor a bare name may count. The null pointer ends the block.
  const char* const block[] = {"PATHX=no", "PATH", "PATH=/bin", "PATH=/usr/bin", "EMPTY=", nullptr};
  EXPECT_EQ(environment_value(block, "PATH"), "/bin");
  EXPECT_EQ(environment_value(block, "EMPTY"), "");
  EXPECT_FALSE(environment_value(block, "PAT").has_value());
  EXPECT_FALSE(environment_value(block, "path").has_value());
  EXPECT_FALSE(environment_value(nullptr, "PATH").has_value());
}

TEST(Hex, DigitsOfNumbers) {
  EXPECT_EQ(hex_digits(0xABCDEF, 6, HexCase::upper), "ABCDEF");
  EXPECT_EQ(hex_digits(0x1ABCDEF, 6), "abcdef");  // the low digits only
  EXPECT_EQ(hex_digits(0xF, 4), "000f");
  EXPECT_EQ(hex_digits(~0ULL, 16), "ffffffffffffffff");
}

TEST(Hex, BytesComeBackAsTheyWere) {
  const std::string bytes("\x00\x7F\x80\xFF a,\t", 8);
  // The explicit length 8 keeps the leading zero byte, which would otherwise end the literal at
  // once.
  EXPECT_EQ(hex_of_bytes(bytes), "007f80ff20612c09");
  EXPECT_EQ(bytes_of_hex(hex_of_bytes(bytes)), bytes);
  EXPECT_EQ(bytes_of_hex("FFff"), "\xFF\xFF");
  // An odd digit count fails, as do the sign, space and prefix that number parsers such as strtol
  // accept.
  for (const char* bad : {"0", "0g", "+1", " 1", "0x"}) EXPECT_FALSE(bytes_of_hex(bad).has_value()) << bad;
}

TEST(Hex, RandomBytes) {
  const auto a = random_hex(16), b = random_hex(16);
  // Fatal on failure, because the lines below dereference both results.
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(bytes_of_hex(*a)->size(), 16u);
  EXPECT_NE(*a, *b);
  EXPECT_FALSE(random_hex(257).has_value());
}

// The published test values of FNV-1a.
TEST(Fnv1a, KnownValues) {
  EXPECT_EQ(fnv1a_32(""), 0x811c9dc5u);
  // One byte is enough to tell FNV-1a, which xors before it multiplies, from FNV-1.
  EXPECT_EQ(fnv1a_32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
}

}  // namespace
}  // namespace cuedeck
