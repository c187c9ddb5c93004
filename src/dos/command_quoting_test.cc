// Quoting an argument and reading the quoted part back give the same bytes.
#include "dos/command_quoting.h"

#include <gtest/gtest.h>

namespace cuedeck::dos {
namespace {

TEST(CommandQuoting, QuotedPartsReadBackByteExact) {
  for (std::string_view name :
       {"", "plain.mp3", "with blanks.mp3", "\"quoted\"", "\"\"", "a\"\"\"b", "x>y|z<w&v^u%t!.mp3",
        " lead and trail ", "back\\slash", "\x82\xFF\x01", "/b.mp3", "-r.mp3"}) {
    const std::string quoted = quote_argument(name);
    std::string back;
    // The returned position must equal the full quoted length, so a reader that stopped at the
    // first half of a doubled quote would fail here. The name of two quotes becomes six, and reads
    // back as two.
    EXPECT_EQ(read_quoted_part(quoted, 0, back), quoted.size()) << name;
    EXPECT_EQ(back, name);
  }
}

TEST(CommandQuoting, CostsTwoCharactersForANameWithoutQuotes) {
  EXPECT_EQ(quote_argument("Song, Live.mp3"), "\"Song, Live.mp3\"");
  // Each inner quote costs one more character: these three characters become six.
  EXPECT_EQ(quote_argument("a\"b"), "\"a\"\"b\"");
}

TEST(CommandQuoting, UnclosedPartRunsToTheEnd) {
  std::string out;
  // Position 4 is the text's length, as no closing quote was found.
  EXPECT_EQ(read_quoted_part("\"abc", 0, out), 4u);
  EXPECT_EQ(out, "abc");
}

}  // namespace
}  // namespace cuedeck::dos
