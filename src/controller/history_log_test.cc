// The history line: date, blank, time, message and the song name as it is,
// appended whole; the operator hears when lines are lost and when they are
// written again.
#include "controller/history_log.h"

#include <gtest/gtest.h>

#include "controller/code_positions.h"
#include "support/fake_system.h"
#include "dos/command_quoting.h"
#include "lifecycle/arithmetic_fault.h"

namespace cuedeck {
namespace {

using testing::FakeSystem;

TEST(HistoryLog, LineIsDateBlankTimeMessageAndTheNameAsItIs) {
  FakeSystem sys;
  HistoryLog log(sys.ops);
  sys.clock.reading = {1999, 7, 5, 9, 59, 59, 75};
  log.append(at::kIntakeLine, history::kIntake);
  log.append(at::kStartedPlayingLine, history::kStartedPlaying, "say \"hi\" > nul & del *.mp3", paths::kHistoryRelative);
  EXPECT_EQ(sys.direct.appended,
            (std::vector<std::string>{
                "c:\\mp3serv\\history.txt|07-05-1999 10:00:00 Moved all new Mp3's to queue dir",
                "history.txt|07-05-1999 10:00:00 Started Playing: say \"hi\" > nul & del *.mp3"}));
  // Both through the interpreter, the name quoted so that echo writes it
  // as it is and the interpreter takes none of it as a redirection.
  EXPECT_EQ(sys.runner.commands,
            (std::vector<std::string>{
                "echo 07-05-1999 10:00:00 Moved all new Mp3's to queue dir>>c:\\mp3serv\\history.txt",
                "echo 07-05-1999 10:00:00 Started Playing: " + dos::quote_argument("say \"hi\" > nul & del *.mp3") +
                    ">>history.txt"}));
}

// A command that would be longer than the interpreter takes would lose its
// redirection: the line is appended directly instead, the same bytes.
TEST(HistoryLog, ALineTooLongForACommandIsAppendedDirectly) {
  FakeSystem sys;
  HistoryLog log(sys.ops);
  const std::string name(70, 'x');  // 55 + 70 characters for the started line
  log.append(at::kStartedPlayingLine, history::kStartedPlaying, name, paths::kHistoryRelative);
  EXPECT_TRUE(sys.runner.commands.empty());
  EXPECT_EQ(sys.direct.appended,
            std::vector<std::string>{"history.txt|12-24-1999 18:05:33 Started Playing: " + name});
}

TEST(HistoryLog, TheOperatorHearsWhenLinesAreLostAndWhenTheyAreWrittenAgain) {
  FakeSystem sys;
  HistoryLog log(sys.ops);
  log.append(at::kIntakeLine, history::kIntake);
  sys.direct.append_problem = "/srv/drive_c/mp3serv/history.txt: Access denied";
  log.append(at::kIntakeLine, history::kIntake);
  log.append(at::kRanOutLine, history::kRanOut);
  sys.direct.append_problem.clear();
  log.append(at::kTerminatedLine, history::kTerminate);
  EXPECT_EQ(sys.log.lines,
            (std::vector<std::string>{
                "cuedeck: history lines are being lost: /srv/drive_c/mp3serv/history.txt: "
                "Access denied\n",
                "cuedeck: history lines are written again\n"}));
  EXPECT_EQ(sys.direct.appended.size(), 2u);
}

// Each history line reports where it is written: a fault found by the
// check after the append names that line's own position.
TEST(HistoryLog, StatementCheckFollowsTheAppendAtTheLinesOwnPosition) {
  for (const CodePosition line : {at::kRanOutLine, at::kDestroyedLine}) {
    FakeSystem sys;
    HistoryLog log(sys.ops);
    record_arithmetic_fault(6);
    try {
      log.append(line, history::kRanOut);
      FAIL() << "no check after the append";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), 6);
      EXPECT_EQ(error.code_position(), line.number() + 3);
      EXPECT_EQ(sys.direct.appended.size(), 1u);
    }
  }
}

TEST(HistoryLog, AFailingClockReadReportsTheDateOrTimeCall) {
  struct FailingClock : Clock {
    ClockReading now() override { raise_run_time_error(5); }
  };
  FakeSystem sys;
  FailingClock clock;
  Operations ops{OperationsWiring{sys.console, sys.screen, sys.runner, sys.files, clock,
                                  sys.keys, sys.direct, sys.log, sys.ticks, sys.keys}};
  HistoryLog log(ops);
  try {
    log.append(at::kStartedLine, history::kStart);
    FAIL() << "the clock did not fail";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.code_position(), at::kStartedLine.number());
  }
}

}  // namespace
}  // namespace cuedeck
