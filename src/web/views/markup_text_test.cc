#include "web/views/markup_text.h"

#include <gtest/gtest.h>

#include <string>

namespace cuedeck::web {
namespace {

TEST(MarkupEscaped, MarkupQuotesAndBrokenUtf8) {
  struct Case {
    std::string text;
    std::string html;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"&amp;", "&amp;amp;"},
      {R"(say "hi" it's)", "say &quot;hi&quot; it&#39;s"},
      {"Что-то хорошее", "Что-то хорошее"},
      {"Beyoncé 🎉", "Beyoncé 🎉"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},              // a byte no UTF-8 holds
      {"\xC3", "\xEF\xBF\xBD"},                        // cut off at the end
      {"\xC0\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD"},        // an overlong '<'
      {"\xE0\x80\xBC", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"\xE2\x82<", "\xEF\xBF\xBD\xEF\xBF\xBD&lt;"},   // a sequence broken by markup
      {std::string("nul\0x", 5), std::string("nul\0x", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(markup_escaped(c.text), c.html) << c.text;
}

}  // namespace
}  // namespace cuedeck::web
