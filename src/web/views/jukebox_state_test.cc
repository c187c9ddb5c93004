// The jukebox's state as a table of history endings and song clocks, and
// the estimates' arithmetic.
#include "web/views/jukebox_state.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

// Checks the state decisions and the waiting times as plain arithmetic, with no log text, clock or
// service involved. This helper makes a history with just the three facts the decisions read, and
// the tables pair such histories with song times or a run lock's answer. The later tests cover the
// names, the seconds left and the sums of the estimates.
HistoryEvents events(bool any_line, bool ended, bool playing) {
  HistoryEvents out;
  out.any_line = any_line;
  out.ended = ended;
  if (playing) out.playing = HistorySong{"a.mp3", "12-24-1999 18:05:33"};
  return out;
}

// The margin for 200 seconds is 35, so the rows on either side of the limit stand at 234 and 236
// seconds. Without a length or a start time the limit cannot be worked out, and the song counts as
// playing however long it has been, as in the row with 100000 seconds.
TEST(JukeboxState, FromTheHistoryAndTheSongsClock) {
  const std::optional<double> unknown;
  const struct {
    const char* what;
    HistoryEvents events;
    std::optional<double> seconds, elapsed;
    JukeboxState state;
  } cases[] = {
      {"no history yet", events(false, false, false), unknown, unknown, JukeboxState::unknown},
      {"started, nothing to play", events(true, false, false), unknown, unknown, JukeboxState::idle},
      {"terminated", events(true, true, false), unknown, unknown, JukeboxState::stopped},
      {"playing", events(true, false, true), 200.0, 30.0, JukeboxState::playing},
      {"at its end", events(true, false, true), 200.0, 200.0, JukeboxState::playing},
      {"within the margin", events(true, false, true), 200.0, 200.0 + outlived_margin(200) - 1, JukeboxState::playing},
      {"outlived its length", events(true, false, true), 200.0, 200.0 + outlived_margin(200) + 1, JukeboxState::stopped},
      {"a one-second song, long gone", events(true, false, true), 1.0, 60.0, JukeboxState::stopped},
      {"length unknown", events(true, false, true), unknown, 100000.0, JukeboxState::playing},
      {"start time unknown", events(true, false, true), 200.0, unknown, JukeboxState::playing},
  };
  for (const auto& c : cases) EXPECT_EQ(jukebox_state(c.events, c.seconds, c.elapsed), c.state) << c.what;
  // Guards the fixed part of the margin: a tenth of a one-second song alone would be 0.1 seconds.
  EXPECT_GT(outlived_margin(1), 10.0) << "a short song must not make a slow start look like a stop";
}

// In most rows the guess and the lock disagree, and the lock must win. With a service running, the
// history still decides between playing and idle, and an end line left by the last run gives idle.
// Only the row whose lock is unknown keeps its guess.
TEST(JukeboxState, TheRunLockOverrulesTheHistorysGuess) {
  using dos::RunState;
  const struct {
    const char* what;
    JukeboxState guessed;
    RunState run;
    HistoryEvents events;
    JukeboxState state;
  } cases[] = {
      {"stopped mid-song, the song's time not yet up", JukeboxState::playing, RunState::not_running,
       events(true, false, true), JukeboxState::stopped},
      {"stopped while idle", JukeboxState::idle, RunState::not_running, events(true, false, false),
       JukeboxState::stopped},
      {"no service and no history", JukeboxState::unknown, RunState::not_running, events(false, false, false),
       JukeboxState::stopped},
      {"a service just started, the last run's end line last", JukeboxState::stopped, RunState::running,
       events(true, true, false), JukeboxState::idle},
      {"a long song past its told length", JukeboxState::stopped, RunState::running, events(true, false, true),
       JukeboxState::playing},
      {"a service, nothing to play", JukeboxState::idle, RunState::running, events(true, false, false),
       JukeboxState::idle},
      {"the lock cannot be looked at", JukeboxState::playing, RunState::unknown, events(true, false, true),
       JukeboxState::playing},
  };
  for (const auto& c : cases) EXPECT_EQ(judged_by_run_state(c.guessed, c.run, c.events), c.state) << c.what;
}

TEST(JukeboxState, Names) {
  EXPECT_EQ(state_name(JukeboxState::playing), "playing");
  EXPECT_EQ(state_name(JukeboxState::idle), "idle");
  EXPECT_EQ(state_name(JukeboxState::stopped), "stopped");
  EXPECT_EQ(state_name(JukeboxState::unknown), "unknown");
}

// 250 seconds into a song of 200 leaves 0, not -50, and without either number there is no answer.
TEST(SecondsLeft, ClampedToTheSong) {
  EXPECT_EQ(seconds_left(200.0, 50.0), 150.0);
  EXPECT_EQ(seconds_left(200.0, 250.0), 0.0);
  EXPECT_EQ(seconds_left(200.0, -5.0), 200.0) << "a clock set back";
  EXPECT_EQ(seconds_left(std::nullopt, 50.0), std::nullopt);
  EXPECT_EQ(seconds_left(200.0, std::nullopt), std::nullopt);
}

// Each wait is what is left of the current song plus the lengths before it, the song's own length
// not included.
TEST(StartEstimates, SumsOfWhatPlaysBefore) {
  using Waits = std::vector<std::optional<double>>;
  const std::optional<double> unknown;
  const Waits lengths{180.0, 240.0, 200.0};
  // 30, then 30 + 180 = 210, then 210 + 240 = 450; the last length, 200, enters no sum.
  EXPECT_EQ(start_estimates(JukeboxState::playing, 30.0, lengths), (Waits{30.0, 210.0, 450.0}));
  // When idle the first song starts at once, whatever `left` holds.
  EXPECT_EQ(start_estimates(JukeboxState::idle, unknown, lengths), (Waits{0.0, 180.0, 420.0}));
  // With no time left known there is no first term, so the known lengths do not help.
  EXPECT_EQ(start_estimates(JukeboxState::playing, unknown, lengths), (Waits{unknown, unknown, unknown}));
  EXPECT_EQ(start_estimates(JukeboxState::playing, 30.0, Waits{180.0, unknown, 200.0, 10.0}),
            (Waits{30.0, 210.0, unknown, unknown}))
      << "a song of unknown length leaves the songs after it unknown, not itself";
  // The 30 seconds left are ignored, since a jukebox that is not running gets through no songs.
  EXPECT_EQ(start_estimates(JukeboxState::stopped, 30.0, lengths), (Waits{unknown, unknown, unknown}));
  EXPECT_EQ(start_estimates(JukeboxState::unknown, 30.0, lengths), (Waits{unknown, unknown, unknown}));
  EXPECT_EQ(start_estimates(JukeboxState::playing, 30.0, Waits{}), Waits{});
}

}  // namespace
}  // namespace cuedeck::web
