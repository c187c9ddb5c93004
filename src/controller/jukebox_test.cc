// The controller's steps against in-memory stand-ins: the exact command
// texts in their order, the history lines, the intro gate, the colour
// cycle, the idle wait's keys and the handling of a song that never moves.
#include "controller/jukebox.h"

#include <gtest/gtest.h>

#include "controller/history_log.h"
#include "controller/testing/fake_system.h"
#include "dos/command_quoting.h"
#include "host/interpreter_command.h"

namespace cuedeck {
namespace {

using testing::FakeSystem;

constexpr char kStamp[] = "echo 12-24-1999 18:05:33";
const std::string kHistory = ">>c:\\mp3serv\\history.txt";

// Runs the jukebox until it ends; returns the exit status of the end.
int run_to_end(FakeSystem& sys) {
  Jukebox jukebox(sys.ops);
  try {
    jukebox.run();
  } catch (const RunEnd& end) {
    return end.exit_status;
  }
}

std::string q(std::string_view name) { return dos::quote_argument(name); }

TEST(Jukebox, OneSongRunIssuesEveryCommandInOrder) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good", "bad"}};
  sys.files.scripts["playlist.txt"] = {{"song one.mp3", "EMPTY"}, {"EMPTY"}};
  sys.keys.keys = {"q"};

  EXPECT_EQ(run_to_end(sys), 0);

  const std::string s = kStamp;
  const std::vector<std::string> expected = {
      s + " ------------Started Cuedeck 1.2------------" + kHistory,
      "del playing.mp3>nul",
      s + " Destroyed any Mp3's in the playing dir" + kHistory,
      "if exist intro.dat echo good>check.txt",
      "echo bad>>check.txt",
      "mp3 intro.dat",
      "del check.txt>nul",
      "move *.mp3 c:\\mp3serv>nul",
      s + " Moved all new Mp3's to queue dir" + kHistory,
      "dir *.mp3 /b>playlist.txt",
      "echo EMPTY>>c:\\mp3serv\\playlist.txt",
      "move " + q("song one.mp3") + " c:\\mp3serv\\playing>nul",
      s + " Moved next song into Play dir" + kHistory,
      "rename *.mp3 playing.mp3>nul",
      s + " Started Playing: " + q("song one.mp3") + ">>history.txt",
      "mp3 c:\\mp3serv\\playing\\playing.mp3",
      s + " Stopped Playing: " + q("song one.mp3") + kHistory,
      "attrib *.mp3 -r",
      "del playing.mp3>nul",
      s + " Destroyed " + q("song one.mp3") + kHistory,
      "move *.mp3 c:\\mp3serv>nul",
      s + " Moved all new Mp3's to queue dir" + kHistory,
      "dir *.mp3 /b>playlist.txt",
      "echo EMPTY>>c:\\mp3serv\\playlist.txt",
      s + " Ran out of Mp3's. Waiting for more..." + kHistory,
      s + " ------------Terminated Cuedeck 1.2------------" + kHistory,
  };
  EXPECT_EQ(sys.runner.commands, expected);

  const std::vector<std::string> folders = {
      "c:\\mp3serv\\playing", "c:\\mp3serv",         "c:\\mp3serv\\upload",
      "c:\\mp3serv",          "c:\\mp3serv\\playing", "c:\\mp3serv",
      "c:\\mp3serv\\playing", "c:\\mp3serv\\upload",  "c:\\mp3serv"};
  EXPECT_EQ(sys.files.directories, folders);
  EXPECT_FALSE(sys.files.open);
  // Credits screen: the run leaves the print position at row 16.
  EXPECT_EQ(sys.console.print_position(), (Position{16, 1}));
}

TEST(Jukebox, MissingIntroEndsAtTheGateWithCheckFileOpen) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"bad"}};

  EXPECT_EQ(run_to_end(sys), 0);

  ASSERT_GE(sys.runner.commands.size(), 2u);
  EXPECT_EQ(sys.runner.commands[sys.runner.commands.size() - 2], "mp3 intro.dat");
  EXPECT_EQ(sys.runner.commands.back(),
            std::string(kStamp) +
                " ------------Terminated Cuedeck 1.2 (missing intro)--------" +
                kHistory);
  EXPECT_TRUE(sys.files.open);  // the end operation closes it
  EXPECT_EQ(sys.console.print_position(), (Position{2, 1}));
}

// The gate compares whole and case-sensitively: only "bad" stops the run.
TEST(Jukebox, IntroGateComparesExactly) {
  for (const char* field : {"BAD", "bad ", "badly", "good", ""}) {
    FakeSystem sys;
    sys.files.scripts["check.txt"] = {{field}};
    sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
    sys.keys.keys = {"Q"};
    EXPECT_EQ(run_to_end(sys), 0);
    EXPECT_EQ(sys.runner.commands.back(),
              std::string(kStamp) +
                  " ------------Terminated Cuedeck 1.2------------" + kHistory)
        << "check field '" << field << "'";
  }
}

TEST(Jukebox, TitleFrameColoursCycleOneToTenThenOne) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  std::deque<std::vector<std::string>> playlists;
  for (int i = 0; i < 10; ++i) playlists.push_back({"s" + std::to_string(i) + ".mp3", "EMPTY"});
  playlists.push_back({"EMPTY"});
  sys.files.scripts["playlist.txt"] = playlists;
  sys.keys.keys = {"q"};
  std::vector<int> colours;
  sys.runner.on_command = [&](std::string_view command) {
    if (command == "dir *.mp3 /b>playlist.txt") {
      colours.push_back(sys.display.at(1, 1).attribute);
    }
  };

  run_to_end(sys);

  EXPECT_EQ(colours, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}));
}

TEST(Jukebox, IdleWaitDropsOtherKeysAndEndsOnQ) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
  sys.keys.keys = {"a", std::string("\0;", 2), "\r", "\x1b", "qq", "Q"};

  run_to_end(sys);

  EXPECT_EQ(sys.keys.polls, 6);
  EXPECT_EQ(sys.runner.commands.back(),
            std::string(kStamp) + " ------------Terminated Cuedeck 1.2------------" +
                kHistory);
}

// With no key, a pass polls 30000 times, waits between slices instead of
// spinning, takes in uploads and lists again; the ran-out line is written
// once per stretch of waiting.
TEST(Jukebox, IdlePassesPollThirtyThousandTimesAndLogRanOutOnce) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  // Cycle head, two idle passes, then a song arrives, then the queue is empty.
  sys.files.scripts["playlist.txt"] = {
      {"EMPTY"}, {"EMPTY"}, {"new.mp3", "EMPTY"}, {"new.mp3", "EMPTY"}, {"EMPTY"}};
  int idle_moves = 0;
  sys.runner.on_command = [&](std::string_view command) {
    if (command == "move *.mp3 c:\\mp3serv") ++idle_moves;
    if (idle_moves == 3 && command == "move *.mp3 c:\\mp3serv") sys.keys.keys = {"q"};
  };

  run_to_end(sys);

  EXPECT_EQ(sys.keys.polls, 30000 * 3 + 1);
  EXPECT_GE(sys.keys.waits, 3 * 29);
  int ran_out = 0, played = 0;
  for (const auto& c : sys.runner.commands) {
    if (c.find("Ran out of Mp3's") != std::string::npos) ++ran_out;
    if (c == "mp3 c:\\mp3serv\\playing\\playing.mp3") ++played;
  }
  EXPECT_EQ(ran_out, 2);
  EXPECT_EQ(played, 1);
}

// A listed song whose move never takes it out of the queue is tried once,
// then passed over: the songs behind it play and the idle wait is reached.
TEST(Jukebox, SongThatNeverMovesIsPassedOver) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"stuck.mp3", "next.mp3", "EMPTY"},
                                       {"stuck.mp3", "next.mp3", "EMPTY"},
                                       {"stuck.mp3", "EMPTY"}};
  sys.keys.keys = {"q"};

  EXPECT_EQ(run_to_end(sys), 0);

  std::vector<std::string> moves;
  for (const auto& c : sys.runner.commands) {
    if (c.starts_with("move \"")) moves.push_back(c);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{
                       "move " + q("stuck.mp3") + " c:\\mp3serv\\playing>nul",
                       "move " + q("next.mp3") + " c:\\mp3serv\\playing>nul"}));
  EXPECT_EQ(sys.runner.commands.back(),
            std::string(kStamp) + " ------------Terminated Cuedeck 1.2------------" +
                kHistory);
}

// Names whose commands would pass the interpreter's 124 characters are
// moved and logged directly, with the same effect.
TEST(Jukebox, LongNameIsMovedAndLoggedDirectly) {
  FakeSystem sys;
  const std::string name = std::string(100, 'x') + ".mp3";
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{name, "EMPTY"}, {"EMPTY"}};
  sys.keys.keys = {"q"};

  run_to_end(sys);

  EXPECT_EQ(sys.direct.moved,
            (std::vector<std::string>{name + "|c:\\mp3serv\\playing"}));
  const std::string stamp = "12-24-1999 18:05:33";
  EXPECT_EQ(sys.direct.appended,
            (std::vector<std::string>{
                "history.txt|" + stamp + " Started Playing: " + name,
                "c:\\mp3serv\\history.txt|" + stamp + " Stopped Playing: " + name,
                "c:\\mp3serv\\history.txt|" + stamp + " Destroyed " + name}));
  for (const auto& c : sys.runner.commands) EXPECT_LE(c.size(), kCommandTextLimit) << c;
}

TEST(Jukebox, MissingPlayFolderFailsAtTheFirstFolderChange) {
  FakeSystem sys;
  sys.files.on_change_directory = [](std::string_view) {
    raise_run_time_error(76);
  };
  Jukebox jukebox(sys.ops);
  try {
    jukebox.run();
    FAIL() << "the run went on";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), 76);
    EXPECT_GT(error.code_position(), 2000);  // a start-up call site
    EXPECT_LT(error.code_position(), 3000);
  }
  EXPECT_TRUE(sys.runner.commands.empty());  // no history line
}

TEST(Jukebox, PendingArithmeticFaultIsRaisedByTheNextCheck) {
  FakeSystem sys;
  record_arithmetic_fault(6);
  Jukebox jukebox(sys.ops);
  try {
    jukebox.run();
    FAIL() << "the run went on";
  } catch (const RunTimeError& error) {
    EXPECT_EQ(error.number(), 6);
    EXPECT_GT(error.code_position(), 0);
  }
}

}  // namespace
}  // namespace cuedeck
