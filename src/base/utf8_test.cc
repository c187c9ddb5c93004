// Latin-1 into UTF-8: every byte is the code point of its value.
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

TEST(Latin1ToUtf8, MapsHighBytes) {
  EXPECT_EQ(latin1_to_utf8("Bj\xf6rk"), "Bj\xc3\xb6rk");
  EXPECT_EQ(latin1_to_utf8("\xff"), "\xc3\xbf");
  EXPECT_EQ(latin1_to_utf8(""), "");
}

}  // namespace
}  // namespace cuedeck
