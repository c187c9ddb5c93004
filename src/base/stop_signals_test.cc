// Stop signals: before install nothing is watched; a signal then makes the
// wake descriptor readable, is recorded (the first one stays) and turns
// into ExternalStop at the next check.
#include "base/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "base/run_time_error.h"

namespace cuedeck {
namespace {

bool wake_fd_readable() {
  pollfd watched{stop_signals::wake_fd(), POLLIN, 0};
  return poll(&watched, 1, 0) == 1 && (watched.revents & POLLIN);
}

TEST(StopSignals, SignalWakesTheWaitsAndBecomesExternalStop) {
  EXPECT_EQ(stop_signals::wake_fd(), -1);
  stop_signals::install();
  stop_signals::install();  // once is enough; a second call changes nothing
  ASSERT_GE(stop_signals::wake_fd(), 0);
  EXPECT_TRUE(fcntl(stop_signals::wake_fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(wake_fd_readable());
  EXPECT_EQ(stop_signals::requested(), 0);
  EXPECT_NO_THROW(stop_signals::throw_if_requested());

  raise(SIGTERM);
  EXPECT_TRUE(wake_fd_readable());
  EXPECT_EQ(stop_signals::requested(), SIGTERM);
  raise(SIGHUP);  // recorded already: the first stays
  EXPECT_EQ(stop_signals::requested(), SIGTERM);
  try {
    stop_signals::throw_if_requested();
    FAIL() << "no ExternalStop";
  } catch (const ExternalStop& stop) {
    EXPECT_EQ(stop.signal, SIGTERM);
  }
}

// A signal ignored when the run was started (nohup, a background job of a
// start-up script) stays ignored; the other stop signals still stop it. The
// check runs in a fresh process, where nothing is installed yet.
TEST(StopSignalsDeathTest, SignalIgnoredAtStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGHUP, SIG_IGN);
        stop_signals::install();
        raise(SIGHUP);
        raise(SIGTERM);
        std::_Exit(stop_signals::requested());
      },
      ::testing::ExitedWithCode(SIGTERM), "");
}

// The player's way: a stop signal, also one ignored at start, cuts a
// blocking read short instead of restarting it, and the process ends by
// it; a run that never looks again is ended by the watchdog.
TEST(StopSignalsDeathTest, InterruptingStopsCutBlockingCallsShortAndEndByTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        signal(SIGINT, SIG_IGN);
        stop_signals::install_interrupting(5);
        int ends[2];
        if (pipe(ends) != 0) std::_Exit(1);
        const pthread_t reader = pthread_self();
        // Again and again, so that one lands while the read waits.
        std::thread([reader] {
          for (;;) {
            pthread_kill(reader, SIGINT);
            usleep(10'000);
          }
        }).detach();
        char byte = 0;
        if (read(ends[0], &byte, 1) != -1 || errno != EINTR) std::_Exit(2);
        stop_signals::end_by_signal(stop_signals::requested());
      },
      ::testing::KilledBySignal(SIGINT), "");
  EXPECT_EXIT(
      {
        stop_signals::install_interrupting(1);
        raise(SIGTERM);
        for (;;) pause();
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

TEST(StopSignals, CommandsStartWithTheDefaultHandling) {
  stop_signals::install();
  const pid_t child = fork();
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", "kill -INT $$; exit 0", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
}

}  // namespace
}  // namespace cuedeck
