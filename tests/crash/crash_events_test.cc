// The event log's lines: every event comes back as it was written, with
// any bytes in its text, and a cut line is counted, not misread.
#include "support/crash/crash_events.h"

#include <gtest/gtest.h>

namespace cuedeck::testing {
namespace {

TEST(CrashEvents, EveryEventSurvivesItsLine) {
  // Tab and newline also separate the log's own fields and lines, so they must be escaped to come
  // back. The last two bytes are not valid UTF-8.
  const std::string odd = "tab\there\nnew line \xff\x82";
  const std::vector<Event> events = {
      PlayerStart{12, odd, {SongState::truncated, 5}, odd},
      PlayerEnd{12, {SongState::garbled, std::nullopt}},
      KillEvent{3, "interpreter", {1, 2, 3}, {{2, odd}, {3, "intro.dat"}}},
      KillEvent{4, "service", {}, {}},
      SeenFile{3, "queue", odd, 8},
  };
  std::string text;
  for (const auto& event : events) text += format_event(event);
  const EventLog log = parse_event_log(text);
  // The checks below index into the list, so a wrong count has to stop the test.
  ASSERT_EQ(log.events.size(), events.size());
  EXPECT_EQ(log.unreadable_lines, 0);
  const auto& start = std::get<PlayerStart>(log.events[0]);
  EXPECT_EQ(start.argument, odd);
  EXPECT_EQ(start.announced, odd);
  EXPECT_EQ(start.song.state, SongState::truncated);
  EXPECT_EQ(start.song.id, 5);
  // A song without an id must come back without one, not as id 0.
  EXPECT_FALSE(std::get<PlayerEnd>(log.events[1]).song.id);
  const auto& kill = std::get<KillEvent>(log.events[2]);
  EXPECT_EQ(kill.pids, (std::vector<pid_t>{1, 2, 3}));
  ASSERT_EQ(kill.players.size(), 2u);
  EXPECT_EQ(kill.players[0].pid, 2);
  EXPECT_EQ(kill.players[0].argument, odd);
  EXPECT_EQ(kill.players[1].argument, "intro.dat");
  // Empty lists have to survive too, not turn into a list with one blank entry.
  EXPECT_TRUE(std::get<KillEvent>(log.events[3]).pids.empty());
  EXPECT_EQ(std::get<SeenFile>(log.events[4]).name, odd);
}

TEST(CrashEvents, CutLastLineIsUnreadable) {
  const std::string line = format_event(PlayerEnd{5, {SongState::whole, 1}});
  // The second copy lacks only its last character, the line end. All its fields are there, yet
  // without that end a cut number could pass for a whole one, so the line is counted as unreadable
  // and gives no event.
  const EventLog log = parse_event_log(line + line.substr(0, line.size() - 1));
  EXPECT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.unreadable_lines, 1);
}

}  // namespace
}  // namespace cuedeck::testing
