// The spawner every test relies on: what the child gets (exactly its
// environment, its streams, its signals, a terminal), the statuses it ends
// with, and that nothing it started outlives its owner.
#include "support/child_program.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `argv` (a shell script when it is one word), standard output into a
// file; returns that.
std::string output_of(std::vector<std::string> argv, ChildStart start = {}) {
  const TempFolder folder("cuedeck-child");
  const UniqueFd out = append_to(folder / "out");
  start.argv = argv.size() == 1 ? std::vector<std::string>{"/bin/sh", "-c", argv[0]} : argv;
  start.stdout_fd = out.get();
  ChildProgram child(start);
  EXPECT_EQ(child.wait(), 0) << start.argv.back();
  return read_all(folder / "out");
}

TEST(ChildProgram, GetsExactlyItsEnvironmentAndWorkingFolder) {
  const TempFolder folder("cuedeck-child");
  ChildStart start;
  start.environment = {"ONLY=this one", "PATH=/usr/bin:/bin"};
  EXPECT_EQ(output_of({"/usr/bin/env", "--"}, start), "ONLY=this one\nPATH=/usr/bin:/bin\n");
  start.working_directory = folder.path();
  EXPECT_EQ(output_of({"/bin/pwd", "-P"}, start), folder.path().string() + "\n");
}

TEST(ChildProgram, StreamsNotGivenAreDevNullAndGivenOnesSurviveTheExec) {
  EXPECT_EQ(output_of({"readlink /proc/self/fd/0 /proc/self/fd/2"}), "/dev/null\n/dev/null\n");
  // A given descriptor that is itself one of 0, 1, 2 lands where it is asked
  // to, not overwritten by the dup of another.
  ChildStart start;
  start.stderr_fd = STDOUT_FILENO;
  EXPECT_EQ(output_of({"echo to-stderr >&2"}, start), "");
}

TEST(ChildProgram, EndsWithTheShellsStatus) {
  const TempFolder folder("cuedeck-child");
  struct Case {
    std::vector<std::string> argv;
    std::filesystem::path working_directory;
    int status;
  };
  const Case cases[] = {
      {{"/bin/sh", "-c", "exit 3"}, {}, 3},
      {{"/bin/sh", "-c", "kill -TERM $$"}, {}, 128 + SIGTERM},
      {{"/nonexistent/program"}, {}, 127},
      {{"sh", "-c", "exit 0"}, {}, 0},  // found on PATH
      {{"/bin/true"}, folder / "missing", 126},
  };
  for (const Case& c : cases) {
    ChildStart start{.argv = c.argv, .working_directory = c.working_directory};
    ChildProgram child(start);
    EXPECT_EQ(child.wait(), c.status) << c.argv[0];
    EXPECT_FALSE(child.running());
  }
}

TEST(ChildProgram, WaitsWithADeadlineAndStopsWithSigterm) {
  ChildProgram child(ChildStart{.argv = {"/bin/sleep", "100"}});
  EXPECT_EQ(child.wait_exit(0ms), std::nullopt);
  EXPECT_TRUE(child.running());
  EXPECT_EQ(child.stop(10s), 128 + SIGTERM);
}

TEST(ChildProgram, DefaultSignalsUndoWhatTheTestsIgnore) {
  const auto ignored_pipe = [](bool default_signals) {
    ChildStart start;
    start.default_signals = default_signals;
    const std::string line = output_of({"/bin/grep", "SigIgn", "/proc/self/status"}, start);
    const unsigned long mask = std::stoul(line.substr(line.find(':') + 1), nullptr, 16);
    return (mask >> (SIGPIPE - 1) & 1) != 0;
  };
  const auto previous = ::signal(SIGPIPE, SIG_IGN);
  EXPECT_TRUE(ignored_pipe(false));
  EXPECT_FALSE(ignored_pipe(true));
  ::signal(SIGPIPE, previous);
}

// Gone, or a zombie nobody reaps (the container's first process may not).
bool ended(pid_t pid) {
  const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z ") != std::string::npos;
}

TEST(ChildProgram, ItsGroupEndsWithItsOwner) {
  for (const bool terminal : {false, true}) {
    const TempFolder folder("cuedeck-child");
    ChildStart start{.argv = {"/bin/sh", "-c", "sleep 100 & echo $! > started; wait"},
                     .working_directory = folder.path()};
    if (terminal) {
      start.terminal = TerminalSize{};
    } else {
      start.group = ChildGroup::kOwnGroup;
    }
    pid_t grandchild = 0;
    {
      ChildProgram child(start);
      for (int i = 0; i < 1000 && read_all(folder / "started").find('\n') == std::string::npos; ++i) {
        std::this_thread::sleep_for(10ms);
      }
      grandchild = std::stoi(read_all(folder / "started"));
      ASSERT_FALSE(ended(grandchild));
    }
    for (int i = 0; i < 1000 && !ended(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(ended(grandchild)) << (terminal ? "on a terminal" : "in its own group");
  }
}

TEST(ChildProgram, OnATerminalItsStreamsAreTheTerminal) {
  ChildProgram child(ChildStart{.argv = {"/bin/sh", "-c", "test -t 0 && test -t 1 && test -t 2 && echo tty"},
                                .terminal = TerminalSize{}});
  std::string shown;
  char buffer[256];
  for (ssize_t got; (got = ::read(child.terminal(), buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(shown, "tty\r\n");
}

// In a child as a user who cannot ignore modes (root could remove anything):
// whether a folder left with read-only and unreadable contents is gone.
bool removed_as_plain_user() {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(2);
    }
    std::filesystem::path kept;
    {
      const TempFolder folder("cuedeck-child");
      kept = folder.path();
      std::filesystem::create_directories(folder / "locked/inner");
      std::ofstream(folder / "locked/inner/file") << "x";
      ::chmod((folder / "locked/inner/file").c_str(), 0400);
      ::chmod((folder / "locked/inner").c_str(), 0500);
      ::chmod((folder / "locked").c_str(), 0);
    }
    ::_exit(std::filesystem::exists(kept) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TempFolder, IsRemovedWithReadOnlyContents) { EXPECT_TRUE(removed_as_plain_user()); }

}  // namespace
}  // namespace cuedeck::testing
