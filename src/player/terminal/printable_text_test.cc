// printable_text(): what a hostile or sloppy tag can do
// to a terminal line.
#include "player/terminal/printable_text.h"

#include <gtest/gtest.h>

namespace cuedeck::player {
namespace {

TEST(PrintableText, Cases) {
  using namespace std::string_literals;
  struct Case { std::string in; Charset charset; int columns; std::string out; };
  const Case cases[] = {
      {"Plain title", Charset::utf8, 40, "Plain title"},
      {"  padded\0\0\0"s, Charset::utf8, 40, "padded"},
      {"\x1b[2J\x1b[HX", Charset::utf8, 40, "[2J [HX"},           // no escape reaches the terminal
      {"a\rb\nc\td\x7f" "e\xc2\x9b" "f", Charset::utf8, 40, "a b c d e f"},  // C1 CSI too
      {"Caf\xc3\xa9", Charset::utf8, 40, "Caf\xc3\xa9"},
      {"Caf\xc3\xa9", Charset::ascii, 40, "Caf?"},
      {"bad\xff\xc3(x", Charset::utf8, 40, "bad?" "?(x"},
      {"\xe0\x80\xaf", Charset::utf8, 40, "???"},                  // overlong '/'
      {"\xed\xa0\x80", Charset::utf8, 40, "???"},                  // surrogate
      {"0123456789", Charset::utf8, 10, "0123456789"},
      {"0123456789A", Charset::utf8, 10, "0123456..."},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", Charset::utf8, 4, "\xc3\xa9..."},  // cut between characters
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", Charset::utf8, 6, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
      {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", Charset::utf8, 5, "\xe6\x97\xa5..."},  // wide characters count twice
      {"", Charset::utf8, 10, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(printable_text(c.in, c.charset, c.columns), c.out) << c.in;
  }
}

// Characters that terminals (libvterm among them) draw two columns wide
// outside the classic CJK blocks: emoji, angle brackets, vertical and small
// forms. Five of any take ten columns, so nine columns hold three and "...".
TEST(PrintableText, WideSymbolsCountTwice) {
  const std::string wide[] = {
      "\xe2\x98\x94",      // U+2614 umbrella with rain drops
      "\xe2\x8c\xa9",      // U+2329 left-pointing angle bracket
      "\xef\xb8\x90",      // U+FE10 presentation form for vertical comma
      "\xef\xb9\x90",      // U+FE50 small comma
      "\xf0\x9f\x80\x84",  // U+1F004 mahjong tile red dragon
      "\xf0\x9f\x88\x80",  // U+1F200 square hiragana hoka
      "\xf0\x97\x80\x80",  // U+17000 Tangut ideograph
  };
  for (const std::string& c : wide) {
    EXPECT_EQ(printable_text(c + c + c + c + c, Charset::utf8, 9), c + c + c + "...") << c;
  }
}

}  // namespace
}  // namespace cuedeck::player
