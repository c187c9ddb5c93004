#include "host/interpreter_command.h"

#include <gtest/gtest.h>

namespace cuedeck {
namespace {

struct PathCase {
  const char* what;
  std::vector<std::string> environment;
  std::optional<std::string> expected;
};

TEST(InterpreterPath, TakesTheFirstExactEntry) {
  const PathCase cases[] = {
      {"no entry", {"PATH=/bin", "HOME=/root"}, std::nullopt},
      {"lower-case name", {"comspec=/bin/cmd"}, std::nullopt},
      {"mixed-case name", {"ComSpec=/bin/cmd"}, std::nullopt},
      {"longer name", {"COMSPECX=/bin/cmd"}, std::nullopt},
      {"name without =", {"COMSPEC"}, std::nullopt},
      {"plain", {"COMSPEC=/bin/cmd"}, "/bin/cmd"},
      {"two leading blanks", {"COMSPEC=  /bin/cmd"}, "/bin/cmd"},
      {"trailing blank kept", {"COMSPEC=/bin/cmd "}, "/bin/cmd "},
      {"tab is not a blank", {"COMSPEC=\t/bin/cmd"}, "\t/bin/cmd"},
      {"first entry wins", {"COMSPEC=/a", "COMSPEC=/b"}, "/a"},
      {"lower-case before exact", {"comspec=/a", "COMSPEC=/b"}, "/b"},
      {"empty value", {"COMSPEC="}, ""},
      {"only blanks", {"COMSPEC=   "}, ""},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(interpreter_path(c.environment), c.expected) << c.what;
  }
}

TEST(InterpreterArguments, CarriesAtMost124Characters) {
  EXPECT_TRUE(interpreter_arguments("").empty());
  EXPECT_EQ(interpreter_arguments("dir"), std::vector<std::string>{"/C dir"});

  const std::string exact(124, 'x');
  EXPECT_EQ(interpreter_arguments(exact),
            std::vector<std::string>{"/C " + exact});
  EXPECT_EQ(interpreter_arguments(exact + "y"),
            std::vector<std::string>{"/C " + exact});
}

TEST(InterpreterArguments, PassesCodePage437BytesAsTheyAre) {
  const std::string text = "echo \x82\xe1\xff";
  EXPECT_EQ(interpreter_arguments(text),
            std::vector<std::string>{"/C " + text});
}

}  // namespace
}  // namespace cuedeck
