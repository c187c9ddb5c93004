/*
 * Checks the pure text steps around a command run: finding the interpreter's path in an
 * environment, building its argument and wording the journal line for a failed player. No process
 * is started; environments are plain lists and wait statuses are built with W_EXITCODE, so each
 * outcome is fixed by its table row.
 */
#include "host/interpreter_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

namespace cuedeck {
namespace {

// An expected nullopt means no entry matched, while an empty string means COMSPEC was there with
// nothing but blanks after it. The two must stay apart.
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
  // The 125th character is dropped silently. The limit counts the command text alone, so the whole
  // argument is 127 characters with "/C " in front.
  EXPECT_EQ(interpreter_arguments(exact + "y"),
            std::vector<std::string>{"/C " + exact});
}

// The argument must keep the original bytes; only the journal line turns code page 437 into UTF-8,
// as the \x82 row of the failure table shows.
TEST(InterpreterArguments, PassesCodePage437BytesAsTheyAre) {
  const std::string text = "echo \x82\xe1\xff";
  EXPECT_EQ(interpreter_arguments(text),
            std::vector<std::string>{"/C " + text});
}

// An empty expected text means that nothing is to be journaled.
struct FailureCase {
  const char* command;
  int wait_status;
  const char* expected;
};

// W_EXITCODE takes the exit status first and the signal second. Rows with an empty result cover a
// clean end, other commands, a longer word such as "mp3x", and "mp3" standing second after "echo".
// The "MP3" row shows that case is ignored while the line keeps the text as typed, leading blanks
// included.
TEST(FailedProgramLine, NamesOnlyThePlayersFailures) {
  const FailureCase cases[] = {
      {"mp3 c:\\mp3serv\\playing\\playing.mp3", W_EXITCODE(3, 0),
       "cuedeck: the player failed: mp3 c:\\mp3serv\\playing\\playing.mp3 ended with status 3\n"},
      {"mp3 intro.dat", W_EXITCODE(0, SIGABRT),
       "cuedeck: the player failed: mp3 intro.dat ended by signal 6 (Aborted)\n"},
      {"  MP3 x>nul", W_EXITCODE(1, 0), "cuedeck: the player failed:   MP3 x>nul ended with status 1\n"},
      {"mp3>nul", W_EXITCODE(134, 0), "cuedeck: the player failed: mp3>nul ended with status 134\n"},
      {"mp3 \x82.mp3", W_EXITCODE(3, 0), "cuedeck: the player failed: mp3 \xC3\xA9.mp3 ended with status 3\n"},
      {"mp3 c:\\mp3serv\\playing\\playing.mp3", W_EXITCODE(0, 0), ""},
      {"del playing.mp3>nul", W_EXITCODE(1, 0), ""},
      {"mp3x song.mp3", W_EXITCODE(1, 0), ""},
      {"echo mp3", W_EXITCODE(1, 0), ""},
      {"", W_EXITCODE(1, 0), ""},
  };
  for (const FailureCase& c : cases) {
    EXPECT_EQ(failed_program_line(c.command, "mp3", c.wait_status), c.expected) << c.command;
  }
  // An empty program name means no player is being watched, so even a failing command gives no
  // line.
  EXPECT_EQ(failed_program_line("mp3 x", "", W_EXITCODE(1, 0)), "");
}

}  // namespace
}  // namespace cuedeck
