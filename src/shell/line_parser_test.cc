// Redirections, arguments and echo text of single command lines.
#include "shell/line_parser.h"

#include <gtest/gtest.h>

namespace cuedeck::shell {
namespace {

// Feeds single command lines to the parser and checks the pieces that come back. The cases cover
// where quotes suspend an operator, how a switch splits off an argument, where the command word
// stops and how echo decodes doubled quotes. The tests call the functions directly and share no
// state.
TEST(LineParser, RedirectionsOutsideQuotesOnly) {
  const struct {
    std::string_view line, command, target;
    bool append;
  } cases[] = {
      {"echo bad>>check.txt", "echo bad", "check.txt", true},
      {"dir *.mp3 /b>playlist.txt", "dir *.mp3 /b", "playlist.txt", false},
      {"echo a > \"my file.txt\" b", "echo a  b", "my file.txt", false},
      {"echo \"a>b\">>c:\\x.txt", "echo \"a>b\"", "c:\\x.txt", true},
      {"echo x>a>>b", "echo x", "b", true},
      {"echo \"a\"\">\"", "echo \"a\"\">\"", "", false},
  };
  for (const auto& c : cases) {
    const SplitLine split = split_redirections(c.line);
    EXPECT_EQ(split.error, "") << c.line;
    EXPECT_EQ(split.command, c.command) << c.line;
    // A missing output counts as an empty target, which is how the last case shows that its `>`
    // stayed inside the quotes.
    EXPECT_EQ(split.output ? split.output->target : "", c.target) << c.line;
    EXPECT_EQ(split.output && split.output->append, c.append) << c.line;
  }
  EXPECT_EQ(split_redirections("echo x>").error, "Syntax error");
  // Comparing with the empty string accepts whatever wording the error has.
  EXPECT_NE(split_redirections("echo x | more").error, "");
  EXPECT_NE(split_redirections("mp3 < x").error, "");
  EXPECT_EQ(split_redirections("echo \"x | y < z\"").error, "");
}

TEST(LineParser, ArgumentsSwitchesAndQuotes) {
  // Six blank-separated pieces give seven arguments, because `*.mp3/b` splits at its slash. The
  // closing `""` still counts as one, with empty text.
  auto args = split_arguments(" *.mp3/b  \"/b.mp3\" -r \"a\"\"b\" x\"y z\"w \"\"", true);
  ASSERT_EQ(args.size(), 7u);
  EXPECT_EQ(args[0].text, "*.mp3");
  EXPECT_TRUE(args[0].wildcards);
  EXPECT_EQ(args[1].text, "/b");
  EXPECT_TRUE(args[1].is_switch);
  EXPECT_EQ(args[2].text, "/b.mp3");
  EXPECT_FALSE(args[2].is_switch);
  EXPECT_TRUE(args[2].quoted);
  EXPECT_EQ(args[3].text, "-r");
  EXPECT_FALSE(args[3].quoted);
  EXPECT_EQ(args[4].text, "a\"b");
  EXPECT_EQ(args[5].text, "xy zw");
  EXPECT_EQ(args[6].text, "");
  EXPECT_FALSE(split_arguments("\"*.mp3\"", true)[0].wildcards);
  // Without switch splitting, the slash is an ordinary character of the path.
  EXPECT_EQ(split_arguments("c:/x", false)[0].text, "c:/x");
}

TEST(LineParser, CommandWordEndsAtSwitchOrQuote) {
  EXPECT_EQ(split_command_word("dir/b").word, "dir");
  EXPECT_EQ(split_command_word("dir/b").tail, "/b");
  EXPECT_EQ(split_command_word("echo\"x\"").word, "echo");
  EXPECT_EQ(split_command_word("mp3 intro.dat").word, "mp3");
}

TEST(LineParser, EchoWritesQuotedPartsUnquoted) {
  EXPECT_EQ(echo_text("12-24-1999 18:05:33 Started Playing: \"a & b | c.mp3\""),
            "12-24-1999 18:05:33 Started Playing: a & b | c.mp3");
  // The outer quotes go and each doubled pair inside gives one quote, so `"""hi"""` becomes
  // `"hi"`.
  EXPECT_EQ(echo_text("say \"\"\"hi\"\"\" now"), "say \"hi\" now");
  EXPECT_EQ(echo_text("it's (live) 100%"), "it's (live) 100%");
}

}  // namespace
}  // namespace cuedeck::shell
