// What a guest may call themselves: a table of the kept, the trimmed and
// the refused.
#include "web/guests/nickname.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

TEST(Nickname, KeptTrimmedOrRefused) {
  using namespace std::string_literals;
  const struct {
    std::string given;
    std::optional<std::string> kept;
  } cases[] = {
      {"Anna", "Anna"},
      {"  \xd0\x90\xd0\xbd\xd1\x8f  ", "\xd0\x90\xd0\xbd\xd1\x8f"},                  // Cyrillic, trimmed
      {"\xc2\xa0Zo\xc3\xab\xe3\x80\x80", "Zo\xc3\xab"},                                  // no-break and ideographic spaces
      {"<b>DJ</b> & \"co\"", "<b>DJ</b> & \"co\""},                                    // text, never markup: kept as given
      {"\xf0\x9f\x8e\x89 Party", "\xf0\x9f\x8e\x89 Party"},
      {"", ""},
      {"   ", ""},                                                                      // clears it
      {std::string(32, 'x'), std::string(32, 'x')},
      {"  " + std::string(32, 'x') + "  ", std::string(32, 'x')},
      {std::string(33, 'x'), std::nullopt},
      {"\xd0\x90" + std::string(31, 'x'), "\xd0\x90" + std::string(31, 'x')},        // characters, not bytes
      {"tab\there", std::nullopt},
      {"new\nline", std::nullopt},
      {"nul\0"s, std::nullopt},
      {"\x1b[31mred", std::nullopt},
      {"c1\xc2\x9b", std::nullopt},
      {"evil\xe2\x80\xaegpj", std::nullopt},                                            // right-to-left override
      {"bad\xff", std::nullopt},
      {"\xed\xa0\x80", std::nullopt},                                                   // a surrogate
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(clean_nickname(c.given, &error), c.kept) << c.given;
    EXPECT_EQ(error.empty(), c.kept.has_value()) << c.given;
  }
}

}  // namespace
}  // namespace cuedeck::web
