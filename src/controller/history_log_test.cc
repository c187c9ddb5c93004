// The history command: date, blank, time, message and the quoted song name,
// appended to the target; a command over 124 characters is done directly.
#include "controller/history_log.h"

#include <gtest/gtest.h>

#include "controller/testing/fake_system.h"
#include "dos/command_quoting.h"
#include "host/interpreter_command.h"

namespace cuedeck {
namespace {

using testing::FakeSystem;

TEST(HistoryLog, LineIsDateBlankTimeMessage) {
  FakeSystem sys;
  sys.clock.reading = {1999, 7, 5, 9, 59, 59, 75};
  append_history_line(sys.ops, history::kIntake);
  EXPECT_EQ(sys.runner.commands,
            (std::vector<std::string>{
                "echo 07-05-1999 10:00:00 Moved all new Mp3's to queue "
                "dir>>c:\\mp3serv\\history.txt"}));
}

TEST(HistoryLog, CommandAtTheLimitGoesThroughTheInterpreter) {
  // 55 + 2 quotes + n characters for the started-playing line.
  const std::string quoted_overhead = dos::quote_argument("");
  for (std::size_t n : {std::size_t{60}, std::size_t{67}, std::size_t{68}, std::size_t{90}}) {
    FakeSystem sys;
    const std::string name(n, 'a');
    append_history_line(sys.ops, history::kStartedPlaying, name, "history.txt");
    const std::size_t length = 55 + quoted_overhead.size() + n;
    if (length <= kCommandTextLimit) {
      ASSERT_EQ(sys.runner.commands.size(), 1u) << n;
      EXPECT_EQ(sys.runner.commands[0].size(), length);
      EXPECT_TRUE(sys.direct.appended.empty());
    } else {
      EXPECT_TRUE(sys.runner.commands.empty()) << n;
      EXPECT_EQ(sys.direct.appended,
                (std::vector<std::string>{"history.txt|12-24-1999 18:05:33 "
                                          "Started Playing: " + name}));
    }
  }
}

TEST(HistoryLog, StatementCheckFollowsTheCommand) {
  FakeSystem sys;
  sys.runner.on_command = [&](std::string_view) { record_arithmetic_fault(11); };
  try {
    append_history_line(sys.ops, history::kRanOut);
    FAIL() << "no check after the command";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), 11);
    EXPECT_EQ(sys.runner.commands.size(), 1u);
  }
}

}  // namespace
}  // namespace cuedeck
