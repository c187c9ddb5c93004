// Internal commands run in-process on a temporary drive: what each line
// writes to standard output and the exit status.
#include "shell/interpreter.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>

#include "support/temp_drive.h"

namespace cuedeck::shell {
namespace {

using testing::TempDrive;
using testing::WorkingDirectory;

struct Result {
  int status;
  std::string out, err;
};

// Every test gets its own drive on a temporary folder, which is also the working directory, so
// relative names and the paths printed as `c:\` both lead to the test's own files.
class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest() : drive_(temp_.root(), std::chrono::seconds(0)), cwd_(temp_.root()) {}

  // Each call builds a new Session, so lines of one test share nothing but the files on the drive.
  // Both streams go to real temporary files because Output writes to a descriptor.
  Result run(std::string_view line) {
    FILE* out_file = ::tmpfile();
    FILE* err_file = ::tmpfile();
    Result result;
    {
      // The inner block ends both Outputs before their files are read back; run_line itself does
      // not flush `err` after an internal command.
      Output out(::fileno(out_file));
      Output err(::fileno(err_file));
      // With `exec_in_place` true, an external program found on the path would replace the test
      // process itself. No journal is set, so a move here makes no refusal report.
      Session session{drive_, out, err, false};
      result.status = run_line(session, line);
    }
    result.out = read_all(out_file);
    result.err = read_all(err_file);
    return result;
  }

  // Closes the file, which deletes it as tmpfile promises, so each one can be read only once.
  static std::string read_all(FILE* file) {
    std::string text;
    ::rewind(file);
    // `c` is an int so that a byte 0xFF is not taken for EOF.
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    std::fclose(file);
    return text;
  }

  // Order matters: `drive_` and `cwd_` are built from `temp_.root()`, and destruction in reverse
  // keeps the folder's owner until last.
  TempDrive temp_;
  dos::Drive drive_;
  WorkingDirectory cwd_;
};

// run_line hands echo all that follows its four letters, so of the two blanks in `echo  two blanks
// ` the first separates and the second is printed, as is the trailing one.
TEST_F(InterpreterTest, EchoForms) {
  const struct {
    std::string_view line, out;
  } cases[] = {
      {"echo", "ECHO is on\r\n"},
      {"echo   ", "ECHO is on\r\n"},
      {"echo.", "\r\n"},
      {"echo off", ""},
      {"ECHO good", "good\r\n"},
      {"echo  two blanks ", " two blanks \r\n"},
      {"echo a \"b>c\" d", "a b>c d\r\n"},
      {"echo \"\"", "\r\n"},
      {"echo x>nul", ""},
      {"echo x>C:\\somewhere\\NUL", ""},
  };
  for (const auto& c : cases) {
    const Result r = run(c.line);
    EXPECT_EQ(r.status, 0) << c.line;
    EXPECT_EQ(r.out, c.out) << c.line;
  }
}

TEST_F(InterpreterTest, IfExistOwnsNothingWhenTheNameIsMissing) {
  temp_.make_file("check.txt", "old\r\n");
  // The redirection belongs to the inner command: were it opened before the condition is tested,
  // check.txt would be truncated here.
  EXPECT_EQ(run("if exist intro.dat echo good>check.txt").status, 0);
  EXPECT_EQ(TempDrive::read(temp_ / "check.txt"), "old\r\n");
  temp_.make_file("INTRO.DAT", "");
  EXPECT_EQ(run("if exist intro.dat echo good>check.txt").status, 0);
  EXPECT_EQ(TempDrive::read(temp_ / "check.txt"), "good\r\n");
  EXPECT_EQ(run("if not exist intro.dat echo x>other.txt").status, 0);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "other.txt"));
  EXPECT_EQ(run("if exist *.dat echo yes").out, "yes\r\n");
  EXPECT_EQ(run("if exist nul echo yes").out, "yes\r\n");
  EXPECT_EQ(run("if exist intro.dat").err, "Syntax error\r\n");
}

// The `ren` case needs no a.mp3, since the new name is checked before any source is looked up.
TEST_F(InterpreterTest, ErrorsGoToStandardErrorWithAFailingStatus) {
  const struct {
    std::string_view line, err;
  } cases[] = {
      {"frobnicate", "Bad command or file name\r\n"},
      {"del missing.mp3", "File not found - missing.mp3\r\n"},
      {"dir /w", "Invalid switch - /w\r\n"},
      {"move", "Required parameter missing\r\n"},
      {"echo x>d:\\x.txt", "Invalid drive: only C: exists\r\n"},
      {"echo x | more", "Pipes and input redirection are not supported\r\n"},
      {"ren a.mp3 *.bak", "Invalid file name - *.bak\r\n"},
  };
  for (const auto& c : cases) {
    const Result r = run(c.line);
    EXPECT_NE(r.status, 0) << c.line;
    EXPECT_EQ(r.err, c.err) << c.line;
    EXPECT_EQ(r.out, "") << c.line;
  }
}

// The files are made out of alphabetical order, so a sorted listing would fail; the folder matches
// the pattern but must not appear.
TEST_F(InterpreterTest, DirBareListsFilesInArrivalOrderQuotingWhatAFieldReaderWouldCut) {
  temp_.make_folder("folder.mp3");
  temp_.make_file("Song, Live.mp3", "");
  temp_.make_file("  lead.mp3", "");
  temp_.make_file("plain.MP3", "");
  temp_.make_file("notes.txt", "");
  const std::string expected = "\"Song, Live.mp3\"\r\n\"  lead.mp3\"\r\nplain.MP3\r\n";
  EXPECT_EQ(run("dir *.mp3 /b").out, expected);
  EXPECT_EQ(run("dir /B *.mp3").out, expected);
  EXPECT_EQ(run("dir/b *.mp3").out, expected);
  // With /b a pattern matching nothing is silent, and only the status tells.
  const Result none = run("dir /b *.wav");
  EXPECT_EQ(none.out + none.err, "");
  EXPECT_NE(none.status, 0);
  EXPECT_EQ(run("dir *.wav").err, "File not found\r\n");
}

TEST_F(InterpreterTest, AttribListsAndSetsReadOnly) {
  temp_.make_file("a.mp3", "");
  EXPECT_EQ(run("attrib +r a.mp3").status, 0);
  EXPECT_EQ(run("attrib a.mp3").out, "     R     c:\\a.mp3\r\n");
  EXPECT_NE(run("del a.mp3").status, 0);
  EXPECT_EQ(run("attrib *.mp3 -r").status, 0);
  // Without a pattern attrib takes `*`; the flag column stays eleven characters wide whether or
  // not R is shown.
  EXPECT_EQ(run("attrib").out, "           c:\\a.mp3\r\n");
  EXPECT_EQ(run("del a.mp3").status, 0);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "a.mp3"));
}

TEST_F(InterpreterTest, QuotedArgumentsAreNeverSwitchesOrFlags) {
  temp_.make_folder("sub");
  temp_.make_file("b.mp3", "");
  temp_.make_file("sub/-r.mp3", "");
  WorkingDirectory sub(temp_ / "sub");
  // A quoted slash separates folders as in any DOS path; it switches nothing.
  EXPECT_EQ(run("dir \"/b.mp3\"").out.find("b.mp3") != std::string::npos, true);
  EXPECT_EQ(run("attrib +r \"-r.mp3\"").status, 0);
  EXPECT_EQ(run("attrib \"-r.mp3\"").out, "     R     c:\\sub\\-r.mp3\r\n");
  // Run from `sub`, this reaches b.mp3 in the root; unquoted, the same text would be refused as a
  // switch.
  EXPECT_EQ(run("del \"/b.mp3\"").status, 0);
  EXPECT_FALSE(std::filesystem::exists(temp_ / "b.mp3"));
}

}  // namespace
}  // namespace cuedeck::shell
