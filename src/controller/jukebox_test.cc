// The controller's steps against in-memory stand-ins: the exact command
// texts in their order, the history lines, the intro gate, the colour
// cycle, the idle wait's keys and the handling of a song that never moves.
#include "controller/jukebox.h"

#include <gtest/gtest.h>

#include "controller/code_positions.h"
#include "controller/history_log.h"
#include "support/fake_system.h"
#include "dos/command_quoting.h"
#include "ports/command_runner.h"

namespace cuedeck {
namespace {

using testing::FakeSystem;

constexpr char kStamp[] = "12-24-1999 18:05:33";
const std::string kTerminated =
    std::string(kStamp) + " ------------Terminated Cuedeck 1.2------------";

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

// The commands but the history lines' echoes.
std::vector<std::string> without_history_lines(const std::vector<std::string>& commands) {
  std::vector<std::string> kept;
  for (const auto& command : commands) {
    const bool history = command.starts_with("echo ") &&
                         (command.ends_with(">>c:\\mp3serv\\history.txt") || command.ends_with(">>history.txt"));
    if (!history) kept.push_back(command);
  }
  return kept;
}

int count_of(const std::vector<std::string>& lines, std::string_view text) {
  int count = 0;
  for (const auto& line : lines) count += line.find(text) != std::string::npos;
  return count;
}

// The commands of a run with one song, each history line an echo through
// the interpreter, in its place; `s` is the lines' date and time.
std::vector<std::string> one_song_commands(const std::string& s) {
  const std::string to_history = ">>c:\\mp3serv\\history.txt";
  return {
      "echo " + s + " ------------Started Cuedeck 1.2------------" + to_history,
      "del playing.mp3>nul",
      "move *.mp3 c:\\mp3serv>nul",
      "echo " + s + " Destroyed any Mp3's in the playing dir" + to_history,
      "if exist intro.dat echo good>check.txt",
      "echo bad>>check.txt",
      "mp3 intro.dat",
      "del check.txt>nul",
      "move *.mp3 c:\\mp3serv>nul",
      "echo " + s + " Moved all new Mp3's to queue dir" + to_history,
      "dir *.mp3 /b>playlist.txt",
      "echo EMPTY>>c:\\mp3serv\\playlist.txt",
      "move " + q("song one.mp3") + " c:\\mp3serv\\playing>nul",
      "echo " + s + " Moved next song into Play dir" + to_history,
      "echo " + s + " Started Playing: " + q("song one.mp3") + ">>history.txt",
      "rename " + q("song one.mp3") + " playing.mp3>nul",
      "mp3 c:\\mp3serv\\playing\\playing.mp3",
      "echo " + s + " Stopped Playing: " + q("song one.mp3") + to_history,
      "attrib *.mp3 -r",
      "del playing.mp3>nul",
      "echo " + s + " Destroyed " + q("song one.mp3") + to_history,
      "move *.mp3 c:\\mp3serv>nul",
      "echo " + s + " Moved all new Mp3's to queue dir" + to_history,
      "dir *.mp3 /b>playlist.txt",
      "echo EMPTY>>c:\\mp3serv\\playlist.txt",
      "echo " + s + " Ran out of Mp3's. Waiting for more..." + to_history,
      "echo " + s + " ------------Terminated Cuedeck 1.2------------" + to_history,
  };
}

// The history lines of that run, as appended directly.
std::vector<std::string> one_song_history(const std::string& s) {
  const std::string h = "c:\\mp3serv\\history.txt|" + s;
  return {
      h + " ------------Started Cuedeck 1.2------------",
      h + " Destroyed any Mp3's in the playing dir",
      h + " Moved all new Mp3's to queue dir",
      h + " Moved next song into Play dir",
      "history.txt|" + s + " Started Playing: song one.mp3",
      h + " Stopped Playing: song one.mp3",
      h + " Destroyed song one.mp3",
      h + " Moved all new Mp3's to queue dir",
      h + " Ran out of Mp3's. Waiting for more...",
      h + " ------------Terminated Cuedeck 1.2------------",
  };
}

TEST(Jukebox, OneSongRunIssuesEveryCommandInOrder) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good", "bad"}};
  sys.files.scripts["playlist.txt"] = {{"song one.mp3", "EMPTY"}, {"EMPTY"}};
  sys.keys.keys = {"q"};

  EXPECT_EQ(run_to_end(sys), 0);

  const std::string s = kStamp;
  EXPECT_EQ(sys.runner.commands, one_song_commands(s));

  EXPECT_EQ(sys.direct.appended, one_song_history(s));
  // The player is looked for at start and before the song is touched.
  EXPECT_EQ(sys.runner.checks, (std::vector<std::string>{"mp3", "mp3"}));

  // Start-up in the play folder, the gate in the root, the intake, the
  // playlist and the move; the rename in the play folder and back; the
  // purge; the intake and the playlist of the idle wait.
  const std::vector<std::string> folders = {
      "c:\\mp3serv\\playing", "c:\\mp3serv",         "c:\\mp3serv\\upload",
      "c:\\mp3serv",         "c:\\mp3serv\\playing", "c:\\mp3serv",
      "c:\\mp3serv\\playing", "c:\\mp3serv\\upload",  "c:\\mp3serv"};
  EXPECT_EQ(sys.files.directories, folders);
  EXPECT_FALSE(sys.files.open);
  EXPECT_TRUE(sys.log.lines.empty());
  // Credits screen: the run leaves the print position at row 16.
  EXPECT_EQ(sys.console.print_position(), (Position{16, 1}));
}

TEST(Jukebox, MissingIntroEndsAtTheGateWithCheckFileOpen) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"bad"}};
  sys.direct.absent = {"intro.dat"};

  EXPECT_EQ(run_to_end(sys), 0);

  ASSERT_GE(sys.runner.commands.size(), 2u);
  EXPECT_EQ(sys.runner.commands[sys.runner.commands.size() - 2], "mp3 intro.dat");
  EXPECT_EQ(sys.runner.commands.back(),
            "echo " + std::string(kStamp) +
                " ------------Terminated Cuedeck 1.2 (missing intro)-------->>c:\\mp3serv\\history.txt");
  EXPECT_EQ(sys.history().back(),
            std::string(kStamp) + " ------------Terminated Cuedeck 1.2 (missing intro)--------");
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
    EXPECT_EQ(sys.history().back(), kTerminated) << "check field '" << field << "'";
  }
}

// The check command cut short (a killed interpreter) leaves "bad" behind
// with intro.dat in place: the gate passes rather than end the service.
TEST(Jukebox, ACheckThatSaysBadWithTheIntroInPlacePasses) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"bad"}};
  sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
  sys.keys.keys = {"q"};
  EXPECT_EQ(run_to_end(sys), 0);
  EXPECT_EQ(sys.history().back(), kTerminated);
}

// A stopped song whose delete at start did not happen stays where it is:
// the move that returns the songs that never played would take it too. It
// runs once the cycle has deleted the stopped song, then finds nothing.
TEST(Jukebox, AStoppedSongThatWasNotDeletedAtStartStaysOutOfTheQueue) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
  sys.direct.in_play_folder = {"playing.mp3"};
  sys.direct.failing_deletes = 1;
  sys.keys.keys = {"q"};
  run_to_end(sys);
  // The cycle's return from the play folder and the intake.
  EXPECT_EQ(count_of(sys.runner.commands, "move *.mp3 c:\\mp3serv>nul"), 2);
  // Past the start line's echo and the delete that failed, straight to the
  // clean-up line and the gate.
  ASSERT_GE(sys.runner.commands.size(), 4u);
  EXPECT_EQ(sys.runner.commands[1], "del playing.mp3>nul");
  EXPECT_EQ(sys.runner.commands[3], "if exist intro.dat echo good>check.txt");
  EXPECT_EQ(sys.direct.returned, std::vector<std::string>{});
}

// The queue lists what came back from the play folder and is still
// queued; the first move of the uploads then ends the run.
void list_what_came_back(FakeSystem& sys) {
  sys.runner.on_command = [&sys](std::string_view command) {
    if (command == "dir *.mp3 /b>playlist.txt" || command == "dir /b *.mp3>playlist.txt") {
      std::vector<std::string> listing;
      for (const auto& song : sys.direct.returned) {
        if (!sys.direct.left_queue.contains(song)) listing.push_back(song);
      }
      listing.push_back("EMPTY");
      sys.files.scripts["playlist.txt"] = {listing};
    }
    if (command == "move *.mp3 c:\\mp3serv") sys.keys.keys = {"q"};
  };
}

// The songs the history says started playing.
std::vector<std::string> started_songs(FakeSystem& sys) {
  std::vector<std::string> started;
  for (const auto& line : sys.history()) {
    if (line.find("Started Playing: ") != std::string::npos) started.push_back(line.substr(37));
  }
  return started;
}

// The songs beside a stopped song that the start-up could not delete never
// played: they go back to the queue in the same run, as soon as the first
// pass has deleted the stopped one, and before that pass lists the queue,
// however empty it is. While the stopped song cannot be deleted they stay.
TEST(Jukebox, SongsBesideAStoppedSongTheStartUpCouldNotDeleteGoBackOnceItIsDeleted) {
  const std::vector<std::string> start_up = {
      "del playing.mp3>nul",  // fails: the start-up returns nothing
      "if exist intro.dat echo good>check.txt",
      "echo bad>>check.txt",
      "mp3 intro.dat",
      "del check.txt>nul",
      "attrib playing.mp3 -r>nul",
      "del playing.mp3>nul",
  };
  const struct {
    int failing_deletes;
    std::vector<std::string> then;  // the commands up to the first listing
    std::vector<std::string> returned, started, journal;
  } cases[] = {
      // The start-up's delete fails, the cycle's works.
      {1,
       {"move *.mp3 c:\\mp3serv>nul", "move *.mp3 c:\\mp3serv>nul", "dir *.mp3 /b>playlist.txt"},
       {"left.mp3"},
       {"left.mp3"},
       {}},
      // The cycle's fails too.
      {2,
       {"move *.mp3 c:\\mp3serv>nul", "dir *.mp3 /b>playlist.txt"},
       {},
       {},
       {"cuedeck: the play folder still holds a played song that cannot be deleted\n"}},
  };
  for (const auto& c : cases) {
    FakeSystem sys;
    sys.files.scripts["check.txt"] = {{"good"}};
    sys.direct.in_play_folder = {"left.mp3", "playing.mp3"};
    sys.direct.failing_deletes = c.failing_deletes;
    list_what_came_back(sys);

    run_to_end(sys);

    std::vector<std::string> head = start_up;
    head.insert(head.end(), c.then.begin(), c.then.end());
    const std::vector<std::string> commands = without_history_lines(sys.runner.commands);
    ASSERT_GE(commands.size(), head.size()) << c.failing_deletes;
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + head.size()), head)
        << c.failing_deletes;
    EXPECT_EQ(sys.direct.returned, c.returned) << c.failing_deletes;
    EXPECT_EQ(started_songs(sys), c.started) << c.failing_deletes;
    EXPECT_EQ(count_of(sys.history(), "Destroyed left.mp3"), static_cast<int>(c.started.size()));
    EXPECT_EQ(sys.log.lines, c.journal) << c.failing_deletes;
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
  EXPECT_EQ(sys.history().back(), kTerminated);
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
  // Each pass waits after every 10000 polls for what is left of its third
  // of 1.25 s: on a clock that only the waits move, that is the pass's
  // length in 3 waits of 416 or 417 ms.
  ASSERT_EQ(sys.keys.waits.size(), 3u * 3);
  for (int pass = 0; pass < 3; ++pass) {
    std::chrono::milliseconds total{0};
    for (int slice = 0; slice < 3; ++slice) {
      const auto wait = sys.keys.waits[pass * 3 + slice];
      EXPECT_TRUE(wait == std::chrono::milliseconds(416) || wait == std::chrono::milliseconds(417))
          << wait.count();
      total += wait;
    }
    EXPECT_EQ(total, std::chrono::milliseconds(1250));
  }
  EXPECT_EQ(count_of(sys.history(), "Ran out of Mp3's"), 2);
  EXPECT_EQ(count_of(sys.runner.commands, "mp3 c:\\mp3serv\\playing\\playing.mp3"), 1);
}

// Where uploads are told as they land, a pass is as long as the watch says,
// and an upload that settles during a wait ends the pass there: its intake
// and listing follow without the rest of its polls, and the song plays.
TEST(Jukebox, AnUploadSettlingEndsTheIdlePassAtOnce) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  // Cycle head, the idle pass that the upload ends, the cycle head that
  // plays it, the next one's empty queue.
  sys.files.scripts["playlist.txt"] = {{"EMPTY"}, {"new.mp3", "EMPTY"}, {"new.mp3", "EMPTY"}, {"EMPTY"}};
  sys.keys.pass_length = std::chrono::minutes(1);
  sys.keys.uploads_settle = {false, true};
  sys.runner.on_command = [&](std::string_view command) {
    if (command == "mp3 c:\\mp3serv\\playing\\playing.mp3") sys.keys.keys = {"q"};
  };

  run_to_end(sys);

  // Two slices of the first pass, then the q at the second idle wait's
  // first poll.
  EXPECT_EQ(sys.keys.polls, 10000 * 2 + 1);
  ASSERT_GE(sys.keys.waits.size(), 2u);
  EXPECT_EQ(sys.keys.waits[0], std::chrono::seconds(20));
  EXPECT_EQ(count_of(sys.runner.commands, "mp3 c:\\mp3serv\\playing\\playing.mp3"), 1);
  EXPECT_EQ(count_of(sys.history(), "Ran out of Mp3's"), 2);
}

// The cycle head lets an upload closed a moment ago settle before its
// intake, so that a song closed just before the last one ends follows it.
TEST(Jukebox, TheCycleHeadLetsLandingUploadsSettleBeforeItsIntake) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
  sys.keys.keys = {"q"};
  std::vector<std::string> events;
  sys.keys.on_event = [&](std::string_view event) { events.emplace_back(event); };
  sys.runner.on_command = [&](std::string_view command) {
    if (command.starts_with("move *.mp3")) events.emplace_back(command);
  };

  run_to_end(sys);

  // The start-up's return of unplayed songs, then the cycle head.
  const std::vector<std::string> expected = {"move *.mp3 c:\\mp3serv>nul", "settle",
                                             "move *.mp3 c:\\mp3serv>nul"};
  EXPECT_EQ(events, expected);
}

// A song whose move fails is passed over, not logged, and tried again once
// its retry time has come; the songs behind it play meanwhile.
TEST(Jukebox, AFailedMoveIsPassedOverThenTriedAgain) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  // The playlist is read again for the next song of the same listing.
  sys.files.scripts["playlist.txt"] = {{"stuck.mp3", "next.mp3", "EMPTY"},
                                       {"stuck.mp3", "next.mp3", "EMPTY"},
                                       {"stuck.mp3", "EMPTY"}};
  sys.direct.unmovable = {"stuck.mp3"};
  int idle_moves = 0;
  sys.runner.on_command = [&](std::string_view command) {
    if (command == "move *.mp3 c:\\mp3serv" && ++idle_moves == 2) {
      // The fault clears, and the retry time comes.
      sys.direct.unmovable.clear();
      sys.ticks.now += Jukebox::kRetryAfter;
    }
    if (command == "rename " + q("stuck.mp3") + " playing.mp3>nul") {
      sys.files.scripts["playlist.txt"] = {{"EMPTY"}};
      sys.keys.keys = {"q"};
    }
  };

  EXPECT_EQ(run_to_end(sys), 0);

  std::vector<std::string> played;
  for (const auto& line : sys.history()) {
    if (line.find("Started Playing: ") != std::string::npos) played.push_back(line.substr(37));
  }
  EXPECT_EQ(played, (std::vector<std::string>{"next.mp3", "stuck.mp3"}));
  EXPECT_EQ(count_of(sys.history(), "Moved next song into Play dir"), 2);
  ASSERT_EQ(sys.log.lines.size(), 1u);
  EXPECT_NE(sys.log.lines[0].find("stuck.mp3 could not be moved"), std::string::npos);
  EXPECT_EQ(sys.history().back(), kTerminated);
}

// Played, deleted, and uploaded again under the same name: it plays again.
TEST(Jukebox, ASongUploadedAgainUnderItsNamePlaysAgain) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"again.mp3", "EMPTY"}, {"again.mp3", "EMPTY"}, {"EMPTY"}};
  sys.runner.on_command = [&](std::string_view command) {
    if (command == "del playing.mp3>nul") sys.direct.left_queue.erase("again.mp3");
  };
  sys.keys.keys = {"q"};

  run_to_end(sys);

  EXPECT_EQ(count_of(sys.history(), "Destroyed again.mp3"), 2);
  EXPECT_TRUE(sys.log.lines.empty());
}

// A played song that cannot be deleted is not logged as destroyed, and no
// song moves in beside it, where it would be played again.
TEST(Jukebox, APlayedSongThatCannotBeDeletedKeepsTheNextOneQueued) {
  FakeSystem sys;
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{"first.mp3", "second.mp3", "EMPTY"},
                                       {"second.mp3", "EMPTY"}};
  int idle_moves = 0;
  sys.runner.on_command = [&](std::string_view command) {
    // From the first song on, playing.mp3 cannot be deleted.
    if (command == "mp3 c:\\mp3serv\\playing\\playing.mp3") sys.direct.failing_deletes = 1000;
    if (command == "move *.mp3 c:\\mp3serv" && ++idle_moves == 1) sys.keys.keys = {"q"};
  };

  run_to_end(sys);

  EXPECT_EQ(count_of(sys.history(), "Destroyed first.mp3"), 0);
  EXPECT_EQ(count_of(sys.history(), "Started Playing: second.mp3"), 0);
  EXPECT_FALSE(sys.direct.left_queue.contains("second.mp3"));
  EXPECT_EQ(count_of(sys.log.lines, "first.mp3 was played but could not be deleted"), 1);
  EXPECT_EQ(count_of(sys.log.lines, "second.mp3 could not be moved"), 1);
}

// A player that cannot be found ends the run at start, before any song is
// touched, and later in the run before the next song is touched.
TEST(Jukebox, AMissingPlayerEndsTheRunBeforeASongIsTouched) {
  for (int failing_check : {1, 2}) {
    FakeSystem sys;
    sys.files.scripts["check.txt"] = {{"good"}};
    sys.files.scripts["playlist.txt"] = {{"song.mp3", "EMPTY"}};
    int checks = 0;
    sys.runner.on_check = [&](std::string_view) {
      if (++checks == failing_check) raise_run_time_error(53, "the player mp3");
    };
    Jukebox jukebox(sys.ops);
    try {
      jukebox.run();
      FAIL() << "the run went on";
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), 53);
    }
    EXPECT_EQ(count_of(sys.runner.commands, "song.mp3"), 0) << failing_check;
    EXPECT_EQ(count_of(sys.history(), "song.mp3"), 0) << failing_check;
    EXPECT_EQ(sys.history().empty(), failing_check == 1);
  }
}

// Names whose commands would pass the interpreter's 124 characters are
// moved and renamed directly, with the same effect.
TEST(Jukebox, LongNameIsMovedAndRenamedDirectly) {
  FakeSystem sys;
  const std::string name = std::string(100, 'x') + ".mp3";
  sys.files.scripts["check.txt"] = {{"good"}};
  sys.files.scripts["playlist.txt"] = {{name, "EMPTY"}, {"EMPTY"}};
  sys.keys.keys = {"q"};

  run_to_end(sys);

  EXPECT_EQ(sys.direct.moved, (std::vector<std::string>{name + "|c:\\mp3serv\\playing"}));
  EXPECT_EQ(sys.direct.renamed, (std::vector<std::string>{name + "|playing.mp3"}));
  EXPECT_EQ(count_of(sys.history(), "Destroyed " + name), 1);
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
    EXPECT_EQ(error.code_position(), at::kStartUpToPlayFolder.number());
  }
  EXPECT_TRUE(sys.direct.appended.empty());  // no history line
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
    // The first check of the run: the colour counter's set-up.
    EXPECT_EQ(error.code_position(), at::kColourCounterReset.number());
  }
}

}  // namespace
}  // namespace cuedeck
