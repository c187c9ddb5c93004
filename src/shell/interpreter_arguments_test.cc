// The three ways the command text arrives in the interpreter's arguments,
// and the one host option beside them.
#include "shell/interpreter_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace cuedeck::shell {
namespace {

std::optional<std::string> line_of(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "cuedeck-cmd");
  return line_from_arguments(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OneTwoOrManyArguments) {
  EXPECT_EQ(line_of({"/C echo  a>>x"}), "echo  a>>x");
  EXPECT_EQ(line_of({"/c", "echo  a>>x"}), "echo  a>>x");
  EXPECT_EQ(line_of({"/C", "echo", "a", "b"}), "echo a b");
  EXPECT_EQ(line_of({"/Cdir"}), "dir");
  EXPECT_EQ(line_of({"/C"}), "");
  EXPECT_EQ(line_of({}), std::nullopt);
  EXPECT_EQ(line_of({"/K", "dir"}), std::nullopt);
  EXPECT_EQ(line_of({"echo"}), std::nullopt);
}

TEST(CommandLine, VersionOnlyAsTheFirstArgumentAndNeverInsideTheText) {
  struct Case {
    std::vector<const char*> arguments;
    bool version;
  };
  const Case cases[] = {
      {{"--version"}, true},
      {{"--version", "x"}, true},
      {{"/C", "--version"}, false},
      {{"/C --version"}, false},
      {{"--VERSION"}, false},
      {{"--help"}, false},
      {{}, false},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = c.arguments;
    argv.insert(argv.begin(), "cuedeck-cmd");
    EXPECT_EQ(asks_for_version(static_cast<int>(argv.size()), argv.data()), c.version)
        << (c.arguments.empty() ? "(none)" : c.arguments.front());
  }
  // The command text stays the command's, whatever it says.
  EXPECT_EQ(line_of({"/C", "--version"}), "--version");
}

}  // namespace
}  // namespace cuedeck::shell
