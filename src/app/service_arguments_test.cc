// cuedeck's arguments: which are answered, which refused, what goes where,
// and a help text that names what the service reads and fits the console.
#include "app/service_arguments.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/version.h"

namespace cuedeck::app {
namespace {

// Puts the program's name in front, as in a real argv, so a case with no arguments gives argc 1.
// No null pointer closes the list: the parser reads nothing beyond argc.
std::vector<const char*> argv_of(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "cuedeck");
  return arguments;
}

TEST(CommandLine, OnlyHelpOrVersionAloneIsAnswered) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineRequest request;
  };
  // Besides the two accepted words, the cases cover near misses, an empty argument, and an
  // accepted word with a second one beside it, which must be refused whatever comes first.
  const Case cases[] = {
      {{}, CommandLineRequest::run_service},
      {{"--help"}, CommandLineRequest::help},
      {{"--version"}, CommandLineRequest::version},
      {{"-h"}, CommandLineRequest::usage_error},
      {{"--HELP"}, CommandLineRequest::usage_error},
      {{"--version", "--help"}, CommandLineRequest::usage_error},
      {{"--help", "x"}, CommandLineRequest::usage_error},
      {{""}, CommandLineRequest::usage_error},
      {{"--"}, CommandLineRequest::usage_error},
      {{"song.mp3"}, CommandLineRequest::usage_error},
  };
  for (const Case& c : cases) {
    const auto argv = argv_of(c.arguments);
    EXPECT_EQ(parse_command_line(static_cast<int>(argv.size()), argv.data()), c.request)
        << (c.arguments.empty() ? "(none)" : c.arguments.front()) << " and " << c.arguments.size() - 1 << " more";
  }
}

TEST(CommandLine, AnswersGoToTheirStreamWithTheirStatus) {
  struct Case {
    std::vector<const char*> arguments;
    std::optional<int> status;
    std::string out;
    bool usage_on_err;
  };
  // A case with no arguments must write nothing at all and give no status, which differs from the
  // 0 of an answered request.
  const Case cases[] = {
      {{}, std::nullopt, "", false},
      {{"--help"}, 0, std::string(help_text()), false},
      {{"--version"}, 0, std::string(kVersionText) + "\n", false},
      {{"--bogus"}, 2, "", true},
  };
  for (const Case& c : cases) {
    const auto argv = argv_of(c.arguments);
    // Fresh streams for each case, so text from one cannot pass for another's.
    std::ostringstream out, err;
    EXPECT_EQ(answer_command_line(static_cast<int>(argv.size()), argv.data(), out, err), c.status);
    EXPECT_EQ(out.str(), c.out);
    if (c.usage_on_err) {
      // One line, the usage itself.
      EXPECT_TRUE(err.str().starts_with("Usage: cuedeck ")) << err.str();
      // The first line end is also the last character, so there is exactly one line.
      EXPECT_EQ(err.str().find('\n'), err.str().size() - 1) << err.str();
    } else {
      EXPECT_EQ(err.str(), "");
    }
  }
}

TEST(CommandLine, HelpNamesTheEnvironmentAndExitStatusesWithinTheConsole) {
  const std::string help(help_text());
  for (const char* variable : {"CUEDECK_DRIVE_C", "COMSPEC", "PATH", "CUEDECK_AUDIO", "CUEDECK_SETTLE_SECONDS",
                               "CUEDECK_LOUDNESS"}) {
    // Looks for the name at the start of its own entry, so PATH mentioned in another variable's
    // description does not count.
    EXPECT_NE(help.find("\n  " + std::string(variable) + " "), std::string::npos) << variable;
  }
  EXPECT_NE(help.find("Exit status"), std::string::npos);
  EXPECT_NE(help.find("128+"), std::string::npos);
  std::istringstream lines(help);
  // At most 79 characters, so no line fills an 80-column console to its edge and wraps. getline
  // has already taken off the line end.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;
}

}  // namespace
}  // namespace cuedeck::app
