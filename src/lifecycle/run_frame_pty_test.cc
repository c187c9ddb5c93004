// The run frame on a real terminal: the probe program runs in a
// pseudo-terminal whose screen libvterm keeps; the report must stand where
// the console put it, and the exit status must tell how the run ended.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include "lifecycle/exit_status.h"
#include "support/address_sanitizer.h"
#include "support/program_in_terminal.h"

namespace cuedeck {
namespace {

using testing::ProgramInTerminal;
using testing::screen_dump;
using namespace std::chrono_literals;

// One probe run in a pseudo-terminal of 25 x 80, its standard error on
// `stderr_fd` (-1: on that terminal).
std::unique_ptr<ProgramInTerminal> start_probe(const char* mode, int stderr_fd = -1) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
  environment.emplace_back("TERM=xterm");
  testing::TerminalStart start;
  start.argv = {RUN_FRAME_PROBE, mode};
  start.environment = environment;
  start.stderr_fd = stderr_fd;
  return std::make_unique<ProgramInTerminal>(start);
}

const std::string kProbeExplanation =
    "cuedeck: run-time error 5 (argument out of range or invalid operation) at pgm-ctr 4242\n";

// Standard error elsewhere (a journal, a pipe): the terminal holds the
// report alone, with no line end, and the line goes there.
TEST(RunFramePty, ErrorReportStandsOnTheTerminal) {
  int journal[2];
  ASSERT_EQ(pipe(journal), 0);
  const auto terminal = start_probe("error", journal[1]);
  close(journal[1]);
  EXPECT_EQ(terminal->wait_exit(20s), 5);
  EXPECT_EQ(terminal->dump(),
            screen_dump({"probe running", "in yellow", "Error 5 at pgm-ctr: 4242"}));
  // The report is in colour 7, as the first line, not in the yellow before it.
  EXPECT_EQ(terminal->colour(1, 1), 7);
  EXPECT_EQ(terminal->colour(2, 1), 14);
  EXPECT_EQ(terminal->colour(3, 1), 7);
  // No line end: the terminal is left with its cursor after the last digit.
  EXPECT_EQ(terminal->cursor(), std::make_pair(3, 25));
  std::string said;
  char bytes[512];
  for (ssize_t count; (count = read(journal[0], bytes, sizeof bytes)) > 0;) said.append(bytes, size_t(count));
  close(journal[0]);
  EXPECT_EQ(said, kProbeExplanation);
}

// Standard error on the same terminal (a run by hand): once the terminal is
// given back, the report's line is ended and the explanation follows on a
// line of its own, itself ended, so the shell's prompt starts a fresh line.
TEST(RunFramePty, ByHandTheErrorIsExplainedBelowTheReport) {
  const auto terminal = start_probe("error");
  EXPECT_EQ(terminal->wait_exit(20s), 5);
  EXPECT_EQ(terminal->row(3), "Error 5 at pgm-ctr: 4242");
  const std::string& output = terminal->output();
  const std::size_t report = output.rfind("Error 5 at pgm-ctr: 4242");
  ASSERT_NE(report, std::string::npos) << output;
  const std::size_t line = output.find("\r\n" + kProbeExplanation.substr(0, kProbeExplanation.size() - 1) + "\r\n", report);
  EXPECT_NE(line, std::string::npos) << output.substr(report);
  EXPECT_EQ(output.substr(line + 2 + kProbeExplanation.size() + 1), "") << "nothing after the explanation";
  EXPECT_EQ(terminal->row(4) + terminal->row(5), kProbeExplanation.substr(0, kProbeExplanation.size() - 1));
  EXPECT_EQ(terminal->cursor(), std::make_pair(6, 1));
}

TEST(RunFramePty, EndOperationExitsZero) {
  const auto terminal = start_probe("end");
  EXPECT_EQ(terminal->wait_exit(20s), kExitOrderly);
  EXPECT_EQ(terminal->dump(), screen_dump({"probe ended"}));
  EXPECT_EQ(terminal->cursor(), std::make_pair(1, 12));
}

TEST(RunFramePty, StopSignalEndsTheWaitWithoutAReport) {
  const auto terminal = start_probe("wait");
  ASSERT_TRUE(terminal->wait_until([&] { return terminal->row(1) == "waiting for a stop"; }, 20s));
  kill(terminal->pid(), SIGTERM);
  EXPECT_EQ(terminal->wait_exit(20s), exit_status_after_stop(SIGTERM));
  EXPECT_EQ(terminal->dump(), screen_dump({"waiting for a stop"}));
}

#ifndef CUEDECK_ADDRESS_SANITIZER
// The address space in use now, from /proc/self/statm (in pages).
rlim_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  unsigned long long pages = 0;
  statm >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}
#endif

TEST(RunFramePty, ProgramTooBigOnStandardOutput) {
#ifdef CUEDECK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory cannot start under an address space limit";
#else
  // As much address space as this test process uses, which is more than
  // the probe needs to load and less than it needs for its working memory.
  const rlim_t limit = address_space_in_use() + (rlim_t{2} << 20);
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDOUT_FILENO);
    dup2(output[1], STDERR_FILENO);
    const rlimit address_space{limit, limit};
    setrlimit(RLIMIT_AS, &address_space);
    execl(RUN_FRAME_PROBE, RUN_FRAME_PROBE, "end", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string standard_output;
  char bytes[256];
  for (ssize_t count; (count = read(output[0], bytes, sizeof bytes)) > 0;) {
    standard_output.append(bytes, static_cast<size_t>(count));
  }
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kExitProgramTooBig);
  // The message, then (standard error being a pipe here) the operator's line.
  EXPECT_EQ(standard_output.substr(0, 15), "Program too big");
  EXPECT_EQ(standard_output.substr(15, 26), "cuedeck: Program too big: ");
#endif
}

}  // namespace
}  // namespace cuedeck
