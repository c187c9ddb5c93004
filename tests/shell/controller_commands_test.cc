// Every command text the jukebox hands the interpreter, run by the built
// cuedeck-cmd in the folder where the jukebox runs it, with the effect the
// jukebox relies on.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include "support/interpreter_run.h"

namespace cuedeck::testing {
namespace {

using testing::TempDrive;
namespace fs = std::filesystem;

// Runs command lines through the interpreter against a temporary drive folder and checks exit
// status, output text and the files left behind. The fixture lays out upload, queue and playing
// folders under mp3serv and puts a small shell script called mp3 first on PATH, so that starting a
// player can be observed without a real one. Tests hand in() a folder and a line, then look at the
// result, at read() or at the file system. Within a test, later lines work on files that earlier
// ones left, so their order matters; googletest builds a fresh fixture for each test.
class ControllerCommands : public ::testing::Test {
 protected:
  ControllerCommands() : cmd_(drive_.root()) {
    drive_.make_folder("mp3serv/upload");
    drive_.make_folder("mp3serv/playing");
    // A stand-in player on PATH that records how it was started.
    const fs::path player = bin_ / "mp3";
    // The log gets the process id, the physical folder, the argument count and then one argument
    // per line. Status 7 cannot be mistaken for an ordinary success or failure of the interpreter.
    // The unnamed stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(player) << "#!/bin/sh\n"
                             "{ echo \"$$\"; pwd -P; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } >\"$MP3_LOG\"\n"
                             "echo \"playing $1\"\n"
                             "exit 7\n";
    ::chmod(player.c_str(), 0755);
    // The script's folder comes first, so mp3 resolves to it even on a machine that has a program
    // of that name installed.
    cmd_.set("PATH", bin_.root().string() + ":/usr/bin:/bin");
    cmd_.set("MP3_LOG", (bin_ / "log").string());
  }

  // Asserts nothing itself: where a caller drops the result, a failed line shows up only in the
  // file checks that follow.
  RunResult in(std::string_view folder, const std::string& line) { return cmd_.run(drive_ / folder, line); }
  std::string read(std::string_view relative) { return TempDrive::read(drive_ / relative); }

  // Must stay above cmd_: members are constructed in declaration order, and cmd_ is built from
  // drive_.root(). The second folder keeps the player script and its log off the drive under test.
  TempDrive drive_, bin_;
  Interpreter cmd_;
};

TEST_F(ControllerCommands, IntroGateWritesCheckFile) {
  EXPECT_EQ(in("mp3serv", "if exist intro.dat echo good>check.txt").status, 0);
  // The redirection belongs to the guarded echo, so a false condition must not leave even an empty
  // file. The first line of check.txt then gives the answer: bad without an intro, good with one.
  EXPECT_FALSE(fs::exists(drive_ / "mp3serv/check.txt"));
  EXPECT_EQ(in("mp3serv", "echo bad>>check.txt").status, 0);
  EXPECT_EQ(read("mp3serv/check.txt"), "bad\r\n");

  drive_.make_file("mp3serv/intro.dat", "intro");
  // check.txt still holds bad from the first half, so the single > has to replace it; appending
  // would give bad, good, bad.
  in("mp3serv", "if exist intro.dat echo good>check.txt");
  in("mp3serv", "echo bad>>check.txt");
  EXPECT_EQ(read("mp3serv/check.txt"), "good\r\nbad\r\n");
  const RunResult del = in("mp3serv", "del check.txt>nul");
  EXPECT_EQ(del.status, 0);
  EXPECT_EQ(del.out + del.err, "");
  EXPECT_FALSE(fs::exists(drive_ / "mp3serv/check.txt"));
}

TEST_F(ControllerCommands, HistoryLinesAppendToAbsoluteAndRelativeTargets) {
  // The two lines run in different folders, one with a full drive path and one with a bare name,
  // and must reach the same file. The double quotes are dropped from the text, while the
  // parentheses and the apostrophe stay.
  in("mp3serv/playing", "echo 12-24-1999 18:05:33 ------------Started Cuedeck 1.2------------>>c:\\mp3serv\\history.txt");
  in("mp3serv", "echo 12-24-1999 18:05:40 Started Playing: \"Song (live) it's.mp3\">>history.txt");
  EXPECT_EQ(read("mp3serv/history.txt"),
            "12-24-1999 18:05:33 ------------Started Cuedeck 1.2------------\r\n"
            "12-24-1999 18:05:40 Started Playing: Song (live) it's.mp3\r\n");
}

TEST_F(ControllerCommands, IntakeListingAndEndMarker) {
  // Moved in one go, they may share a clock tick: the names sort the same.
  drive_.make_file("mp3serv/upload/one.mp3", "1");
  // The upper-case extension has to match the pattern *.mp3, and the name keeps its case when
  // moved.
  drive_.make_file("mp3serv/upload/Two.MP3", "2");
  drive_.make_file("mp3serv/upload/notes.txt", "n");
  const RunResult quiet = in("mp3serv/upload", "move *.mp3 c:\\mp3serv>nul");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_EQ(read("mp3serv/one.mp3"), "1");
  EXPECT_EQ(read("mp3serv/Two.MP3"), "2");
  EXPECT_TRUE(fs::exists(drive_ / "mp3serv/upload/notes.txt"));

  drive_.make_file("mp3serv/upload/three.mp3", "3");
  const RunResult shown = in("mp3serv/upload", "move *.mp3 c:\\mp3serv");
  EXPECT_EQ(shown.out, "c:\\mp3serv\\upload\\three.mp3 => c:\\mp3serv\\three.mp3 [ok]\r\n");
  // A wildcard that matches nothing succeeds silently, so an intake with no new songs is no
  // failure. A del of a missing plain name does fail.
  const RunResult nothing = in("mp3serv/upload", "move *.mp3 c:\\mp3serv");
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out + nothing.err, "");

  // The switch may stand on either side of the pattern. By name alone three.mp3 would come before
  // Two.MP3; it is expected last because it came in later. The second pass also shows that >
  // replaces the list, as appending would repeat the songs.
  for (const std::string listing : {"dir *.mp3 /b>playlist.txt", "dir /b *.mp3>playlist.txt"}) {
    in("mp3serv", listing);
    in("mp3serv", "echo EMPTY>>c:\\mp3serv\\playlist.txt");
    EXPECT_EQ(read("mp3serv/playlist.txt"), "one.mp3\r\nTwo.MP3\r\nthree.mp3\r\nEMPTY\r\n") << listing;
  }
}

TEST_F(ControllerCommands, EmptyQueueListsOnlyTheEndMarker) {
  // Even with no song to list, dir must empty the old file; otherwise stale.mp3 would stay ahead
  // of the end marker and look like a queued song.
  drive_.make_file("mp3serv/playlist.txt", "stale.mp3\r\n");
  in("mp3serv", "dir *.mp3 /b>playlist.txt");
  in("mp3serv", "echo EMPTY>>c:\\mp3serv\\playlist.txt");
  EXPECT_EQ(read("mp3serv/playlist.txt"), "EMPTY\r\n");
}

TEST_F(ControllerCommands, SongMovesRenamesPlaysAndIsPurged) {
  drive_.make_file("mp3serv/A Song.mp3", "song");
  EXPECT_EQ(in("mp3serv", "move \"A Song.mp3\" c:\\mp3serv\\playing>nul").status, 0);
  // The wildcard can stand for the song's name because it is the only one in the folder; the play
  // and delete lines then use one fixed name.
  EXPECT_EQ(in("mp3serv/playing", "rename *.mp3 playing.mp3>nul").status, 0);
  EXPECT_EQ(read("mp3serv/playing/playing.mp3"), "song");

  const RunResult play = in("mp3serv", "mp3 c:\\mp3serv\\playing\\playing.mp3");
  EXPECT_EQ(play.status, 7);
  // The player's line ends in a bare line feed and must pass through unchanged, unlike the
  // interpreter's own lines, which end in carriage return and line feed.
  EXPECT_EQ(play.out, "playing c:\\mp3serv\\playing\\playing.mp3\n");
  // Started in place of the interpreter: the player has the interpreter's
  // process, and the drive's current folder.
  EXPECT_EQ(TempDrive::read(bin_ / "log"), std::to_string(play.pid) + "\n" +
                                               (drive_ / "mp3serv").string() +
                                               "\n1\nc:\\mp3serv\\playing\\playing.mp3\n");

  ::chmod((drive_ / "mp3serv/playing/playing.mp3").c_str(), 0444);
  // On a Unix host, deleting depends on the folder's permissions and not on the file's, so this
  // refusal has to come from the interpreter's own read-only check. That is why attrib must clear
  // the flag before the purge.
  EXPECT_NE(in("mp3serv/playing", "del playing.mp3>nul").status, 0);
  EXPECT_TRUE(fs::exists(drive_ / "mp3serv/playing/playing.mp3"));
  EXPECT_EQ(in("mp3serv/playing", "attrib *.mp3 -r").status, 0);
  EXPECT_EQ(in("mp3serv/playing", "del playing.mp3>nul").status, 0);
  EXPECT_TRUE(fs::is_empty(drive_ / "mp3serv/playing"));
}

TEST_F(ControllerCommands, LeftoverPlayingSongIsDeletedAtStartUp) {
  drive_.make_file("mp3serv/playing/playing.mp3", "old");
  EXPECT_EQ(in("mp3serv/playing", "del playing.mp3>nul").status, 0);
  EXPECT_TRUE(fs::is_empty(drive_ / "mp3serv/playing"));
  // With no song left over the same line fails, so a non-zero status at start-up can simply mean
  // that there was nothing to delete.
  EXPECT_NE(in("mp3serv/playing", "del playing.mp3>nul").status, 0);
}

TEST_F(ControllerCommands, PlayerWithRedirectionRunsAsAChildAndMissingIntroStillStartsIt) {
  const RunResult play = in("mp3serv", "mp3 intro.dat>c:\\mp3serv\\player.txt");
  EXPECT_EQ(play.status, 7);
  EXPECT_EQ(read("mp3serv/player.txt"), "playing intro.dat\n");
  // The log starts with the player's process id, which must differ from the interpreter's. The
  // newline is part of the comparison so that a longer id with the same beginning counts as
  // different: for 123 against 1234, "1234" is compared with "123" and a newline.
  EXPECT_NE(TempDrive::read(bin_ / "log").substr(0, std::to_string(play.pid).size() + 1),
            std::to_string(play.pid) + "\n");
}

TEST_F(ControllerCommands, CommandTextInOneTwoOrManyArguments) {
  const fs::path root = drive_ / "mp3serv";
  EXPECT_EQ(cmd_.run_args(root, {"/C echo one>>log.txt"}).status, 0);
  EXPECT_EQ(cmd_.run_args(root, {"/C", "echo two>>log.txt"}).status, 0);
  // Separate arguments are joined with single spaces before the line is read, so a redirection
  // inside the last word still takes effect.
  EXPECT_EQ(cmd_.run_args(root, {"/C", "echo", "three", "four>>log.txt"}).status, 0);
  EXPECT_EQ(read("mp3serv/log.txt"), "one\r\ntwo\r\nthree four\r\n");
  const RunResult banner = cmd_.run_args(root, {});
  EXPECT_EQ(banner.status, 0);
}

TEST_F(ControllerCommands, ProgramsAreNeverTakenFromTheCurrentFolder) {
  const fs::path local = drive_ / "mp3serv/evil";
  std::ofstream(local) << "#!/bin/sh\ntouch \"$0.ran\"\n";
  ::chmod(local.c_str(), 0755);
  // Unix lookup takes both "." and an empty entry, here between the two colons, as the current
  // folder, so the interpreter has to skip them. /usr/bin stays on the list so that touch would be
  // found and leave its mark if the script ever ran.
  cmd_.set("PATH", ".:" + bin_.root().string() + "::/usr/bin");
  for (const std::string line : {"evil", "./evil", "c:\\mp3serv\\evil", "EVIL"}) {
    const RunResult run = in("mp3serv", line);
    EXPECT_EQ(run.err, "Bad command or file name\r\n") << line;
    EXPECT_NE(run.status, 0);
  }
  EXPECT_FALSE(fs::exists(drive_ / "mp3serv/evil.ran"));
}

TEST_F(ControllerCommands, UploadStillBeingWrittenStaysForTheNextIntake) {
  // Without this variable the normal wait applies: a file made a moment ago is held back, while
  // tests that leave the setting alone move fresh files at once.
  cmd_.unset("CUEDECK_SETTLE_SECONDS");
  const fs::path upload = drive_.make_file("mp3serv/upload/half.mp3", "half");
  const RunResult early = in("mp3serv/upload", "move *.mp3 c:\\mp3serv>nul");
  EXPECT_NE(early.status, 0);
  // The reason goes to the error stream, which >nul does not silence.
  EXPECT_NE(early.err.find("still being written"), std::string::npos) << early.err;
  EXPECT_TRUE(fs::exists(upload));
  TempDrive::settle(upload);
  EXPECT_EQ(in("mp3serv/upload", "move *.mp3 c:\\mp3serv>nul").status, 0);
  EXPECT_EQ(read("mp3serv/half.mp3"), "half");
}

// Thousands of files arriving at once must not give the screen a line
// each: the files held back are reported in one line, after the moves.
TEST_F(ControllerCommands, UploadsStillBeingWrittenAreReportedInOneLine) {
  cmd_.unset("CUEDECK_SETTLE_SECONDS");
  struct Case {
    int held;
    std::string err;
  } cases[] = {
      {0, ""},
      {1, "c:\\mp3serv\\upload\\held0.mp3 => c:\\mp3serv\\held0.mp3 [not moved: still being written, left "
          "for a later move]\r\n"},
      {3, "c:\\mp3serv\\upload\\held0.mp3 and 2 more file(s) => c:\\mp3serv [not moved: still being written, "
          "left for a later move]\r\n"},
  };
  for (const Case& c : cases) {
    const fs::path done = drive_.make_file("mp3serv/upload/done.mp3", "done");
    // A finished song in each pass shows that held files do not stop the others from moving.
    TempDrive::settle(done);
    std::vector<fs::path> held;
    for (int i = 0; i < c.held; ++i) {
      held.push_back(drive_.make_file("mp3serv/upload/held" + std::to_string(i) + ".mp3", "half"));
    }
    const RunResult run = in("mp3serv/upload", "move *.mp3 c:\\mp3serv");
    EXPECT_EQ(run.err, c.err) << c.held;
    EXPECT_EQ(run.status != 0, c.held > 0) << c.held;
    EXPECT_EQ(run.out, "c:\\mp3serv\\upload\\done.mp3 => c:\\mp3serv\\done.mp3 [ok]\r\n") << c.held;
    for (const auto& file : held) {
      EXPECT_TRUE(fs::exists(file)) << file;
      fs::remove(file);
    }
    // Each case needs clean folders: a done.mp3 left here would block the next pass, since a move
    // does not overwrite, and leftover held files would raise its count.
    fs::remove(drive_ / "mp3serv/done.mp3");
  }
}

// A folder large enough to keep a listing memory: the flood is reported in
// one line on every intake, and a file that settles is taken once its
// settle time has passed since the listing last saw it being written.
TEST_F(ControllerCommands, AFloodOfUploadsIsReportedInOneLineOnEveryIntake) {
  cmd_.set("CUEDECK_SETTLE_SECONDS", "1");
  std::vector<fs::path> held;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    // Zero-padded numbers make name order and number order agree, so held000 is the one named and
    // 300 - 1 = 299 are counted.
    std::snprintf(name, sizeof name, "mp3serv/upload/held%03d.mp3", i);
    held.push_back(drive_.make_file(name, "half"));
  }
  const std::string reason = " [not moved: still being written, left for a later move]\r\n";
  for (int intake = 0; intake < 3; ++intake) {
    const RunResult run = in("mp3serv/upload", "move *.mp3 c:\\mp3serv");
    EXPECT_EQ(run.err, "c:\\mp3serv\\upload\\held000.mp3 and 299 more file(s) => c:\\mp3serv" + reason)
        << intake;
    EXPECT_EQ(run.out, "") << intake;
    EXPECT_NE(run.status, 0) << intake;
  }
  EXPECT_TRUE(fs::exists(drive_ / "mp3serv/upload/.cuedeck-listing"));
  // One file is done; the others are still being written, past the settle
  // time since the listing last saw them.
  TempDrive::settle(held[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Appending renews the write time of files 1 to 299 after the wait of 1.1 seconds, so only
  // held000 is past its one-second settle time. The report then names held001 and counts 298 more.
  for (std::size_t i = 1; i < held.size(); ++i) std::ofstream(held[i], std::ios::app) << " more";
  const RunResult run = in("mp3serv/upload", "move *.mp3 c:\\mp3serv");
  EXPECT_EQ(run.out, "c:\\mp3serv\\upload\\held000.mp3 => c:\\mp3serv\\held000.mp3 [ok]\r\n");
  EXPECT_EQ(run.err, "c:\\mp3serv\\upload\\held001.mp3 and 298 more file(s) => c:\\mp3serv" + reason);
  EXPECT_EQ(read("mp3serv/held000.mp3"), "half");
  EXPECT_FALSE(fs::exists(drive_ / "mp3serv/held001.mp3"));
  // A bare listing of files all still being written names none, and is no
  // failure: they were found.
  const RunResult listing = in("mp3serv/upload", "dir /b *.mp3");
  EXPECT_EQ(listing.out, "");
  EXPECT_EQ(listing.status, 0);
}

// A song copied straight into the service root is queued once it is
// complete: listed while still being written, it would be selected and
// then refused by the move.
TEST_F(ControllerCommands, QueueListingWaitsForASongStillBeingWritten) {
  cmd_.unset("CUEDECK_SETTLE_SECONDS");
  const fs::path old_song = drive_.make_file("mp3serv/old.mp3", "old");
  TempDrive::settle(old_song);
  const fs::path copying = drive_.make_file("mp3serv/copying.mp3", "half");
  in("mp3serv", "dir *.mp3 /b>playlist.txt");
  EXPECT_EQ(read("mp3serv/playlist.txt"), "old.mp3\r\n");
  EXPECT_EQ(in("mp3serv", "dir /b copying.mp3").out, "");
  TempDrive::settle(copying);
  in("mp3serv", "dir /b *.mp3>playlist.txt");
  EXPECT_NE(read("mp3serv/playlist.txt").find("copying.mp3\r\n"), std::string::npos);
  // Listing and move apply the same test of completeness, so a song that has been listed can be
  // moved.
  EXPECT_EQ(in("mp3serv", "move \"copying.mp3\" c:\\mp3serv\\playing>nul").status, 0);
}

TEST_F(ControllerCommands, MoveNeverOverwritesAndReportsTheFileKept) {
  drive_.make_file("mp3serv/upload/same.mp3", "new");
  drive_.make_file("mp3serv/same.mp3", "queued");
  const RunResult run = in("mp3serv/upload", "move *.mp3 c:\\mp3serv>nul");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.err,
            "c:\\mp3serv\\upload\\same.mp3 => c:\\mp3serv\\same.mp3 [not moved: a file of that name "
            "already exists]\r\n");
  EXPECT_EQ(read("mp3serv/upload/same.mp3"), "new");
  EXPECT_EQ(read("mp3serv/same.mp3"), "queued");
  // Onto a new name, and never onto an existing one.
  EXPECT_EQ(in("mp3serv", "move same.mp3 c:\\mp3serv\\playing\\renamed.mp3").status, 0);
  EXPECT_EQ(read("mp3serv/playing/renamed.mp3"), "queued");
  // The host may treat the two spellings as different files, so the interpreter itself has to find
  // renamed.mp3 under the upper-case name and refuse.
  EXPECT_NE(in("mp3serv/upload", "move same.mp3 c:\\mp3serv\\playing\\RENAMED.MP3").status, 0);
  EXPECT_EQ(read("mp3serv/playing/renamed.mp3"), "queued");
}

}  // namespace
}  // namespace cuedeck::testing
