// Reading what plays now and what played from history logs as the service
// writes them (CR LF, code page 437), whole or as a tail.
#include "web/views/history_events.h"

#include <gtest/gtest.h>

#include <ctime>

#include "support/temp_drive.h"

namespace cuedeck::web {
namespace {

// Checks how history log text is read: each test builds a log in memory, hands it to
// read_history_events and compares the song playing, the songs played and whether the run ended.
// log_of joins lines with CR LF, so a row that needs another line ending spells its text out
// instead. One test goes through a temporary file to check the tail, and the last one checks the
// time stamps on their own.
std::string log_of(std::initializer_list<std::string> lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A run's opening line. A start clears what came before it: the rows below expect no song playing
// and no ended run once it is the last line.
const std::string kStart = "12-24-1999 18:00:00 ------------Started Cuedeck 1.2------------";

// The rows differ in what follows the last start line: nothing, a stop, a new run or the end of
// the run. In the last row neither line counts, one having no date and the other a two-digit year.
TEST(HistoryEvents, PlayingIsTheLastStartedSongNotYetStopped) {
  const struct {
    const char* what;
    std::string log;
    // nullopt means that no song is playing.
    std::optional<std::string> playing;
  } cases[] = {
      {"empty log", "", std::nullopt},
      {"playing", log_of({kStart, "12-24-1999 18:05:33 Started Playing: B side.mp3"}), "B side.mp3"},
      {"played out", log_of({kStart, "12-24-1999 18:05:33 Started Playing: a.mp3",
                             "12-24-1999 18:09:00 Stopped Playing: a.mp3", "12-24-1999 18:09:00 Destroyed a.mp3"}),
       std::nullopt},
      {"the next one", log_of({"12-24-1999 18:05:33 Started Playing: a.mp3", "12-24-1999 18:09:00 Stopped Playing: a.mp3",
                               "12-24-1999 18:09:01 Started Playing: b.mp3"}),
       "b.mp3"},
      // A run stopped mid-song; the next run destroys it unplayed.
      {"restarted", log_of({"12-24-1999 18:05:33 Started Playing: a.mp3", kStart}), std::nullopt},
      {"terminated", log_of({"12-24-1999 18:05:33 Started Playing: a.mp3",
                             "12-24-1999 18:06:00 ------------Terminated Cuedeck 1.2------------"}),
       std::nullopt},
      {"no line end yet", "12-24-1999 18:05:33 Started Playing: c.mp3", "c.mp3"},
      {"LF only", "12-24-1999 18:05:33 Started Playing: d.mp3\n", "d.mp3"},
      {"not a history line", log_of({"garbage Started Playing: x.mp3", "12-24-99 18:05:33 Started Playing: y.mp3"}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto events = read_history_events(c.log, 10);
    // Only the name is compared, and the conditional keeps an empty `playing` from being
    // dereferenced.
    EXPECT_EQ(events.playing ? std::optional(events.playing->name) : std::nullopt, c.playing) << c.what;
  }
}

// Twelve songs against a limit of three, so that both the cut and the order show.
TEST(HistoryEvents, PlayedSongsNewestFirstWithTheirTimes) {
  std::string log = kStart + "\r\n";
  for (int i = 1; i <= 12; ++i) {
    const std::string name = "song " + std::to_string(i) + ".mp3";
    // Minutes below ten get a leading zero, as the stamp has fixed widths: song 9 starts at
    // 18:09:00.
    log += "12-24-1999 18:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00 Started Playing: " + name + "\r\n";
    log += "12-24-1999 18:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":30 Stopped Playing: " + name + "\r\n";
  }
  const auto events = read_history_events(log, 3);
  // The time kept is that of the stop line, 18:12:30 for song 12, not 18:12:00 when it started.
  EXPECT_EQ(events.played, (std::vector<HistorySong>{{"song 12.mp3", "12-24-1999 18:12:30"},
                                                     {"song 11.mp3", "12-24-1999 18:11:30"},
                                                     {"song 10.mp3", "12-24-1999 18:10:30"}}));
}

TEST(HistoryEvents, NamesAreCodePage437MadeUtf8AndKeptLiterally) {
  // Byte 82 is é in code page 437. The space after it ends the hex escape, which would otherwise
  // take in any hex digit that followed.
  const auto events = read_history_events(log_of({"01-02-2024 10:00:00 Started Playing: Beyonc\x82 (live), 'x'.mp3"}), 10);
  ASSERT_TRUE(events.playing);
  // C3 A9 is é in UTF-8; the brackets, comma and quotes come through unchanged.
  EXPECT_EQ(events.playing->name, "Beyonc\xc3\xa9 (live), 'x'.mp3");
}

TEST(HistoryEvents, TheTailStartsAtALine) {
  testing::TempDrive folder;
  std::string log;
  // Far more than the 4096 bytes asked for below, so the tail has to cut the log.
  for (int i = 0; i < 2000; ++i) log += "12-24-1999 18:00:00 Stopped Playing: filler " + std::to_string(i) + ".mp3\r\n";
  log += "12-24-1999 18:05:33 Started Playing: last.mp3\r\n";
  const auto path = folder.make_file("history.txt", log);
  // The last 4096 bytes hold the final line (47 bytes), 74 whole filler lines of 54 bytes, and 53
  // bytes of one more that lacks its first. The cut thus falls inside a line.
  const std::string tail = read_history_tail(path, 4096);
  EXPECT_LE(tail.size(), 4096u);
  // A tail that kept the cut line would begin with "2-24-1999" and fail here.
  EXPECT_TRUE(tail.starts_with("12-24-1999 ")) << tail.substr(0, 40);
  EXPECT_TRUE(log.ends_with(tail));
  EXPECT_EQ(read_history_events(tail, 1).playing->name, "last.mp3");
  // A log that does not exist reads as an empty one, not as an error.
  EXPECT_EQ(read_history_tail(folder / "missing.txt", 4096), "");
}

}  // namespace
}  // namespace cuedeck::web

namespace cuedeck::web {
namespace {

// The end line counts only while nothing dated follows it that shows a run going on: a new start
// or a started song takes `ended` back.
TEST(HistoryEvents, WhetherTheServiceEnded) {
  const std::string terminated = "12-24-1999 18:06:00 ------------Terminated Cuedeck 1.2------------";
  // This end line has other text and fewer dashes after the version, so the end must be known by
  // something both forms share.
  const std::string missing = "12-24-1999 18:06:00 ------------Terminated Cuedeck 1.2 (missing intro)--------";
  const std::string playing = "12-24-1999 18:05:33 Started Playing: a.mp3";
  const struct {
    const char* what;
    std::string log;
    bool any_line, ended;
  } cases[] = {
      {"empty log", "", false, false},
      {"undated lines only", log_of({"garbage"}), false, false},
      {"started", log_of({kStart}), true, false},
      {"terminated", log_of({kStart, playing, terminated}), true, true},
      {"missing intro", log_of({kStart, missing}), true, true},
      {"started again", log_of({terminated, kStart}), true, false},
      {"a song after the end (a log of two runs, cut)", log_of({terminated, playing}), true, false},
      {"stopped playing, still running", log_of({kStart, playing, "12-24-1999 18:09:00 Stopped Playing: a.mp3"}),
       true, false},
  };
  for (const auto& c : cases) {
    const auto events = read_history_events(c.log, 10);
    EXPECT_EQ(events.any_line, c.any_line) << c.what;
    EXPECT_EQ(events.ended, c.ended) << c.what;
  }
}

// A stamp carries no time zone, so the current time is written out in local time and must come
// back as the same second.
TEST(HistoryEvents, StampsAreLocalTimes) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H:%M:%S", &local);
  EXPECT_EQ(stamp_seconds(stamp), static_cast<std::int64_t>(now));
  const auto day = stamp_seconds("12-24-1999 18:00:00"), next = stamp_seconds("12-25-1999 18:00:00");
  // Both must have parsed before they are dereferenced below.
  ASSERT_TRUE(day && next);
  EXPECT_EQ(*next - *day, 24 * 3600);
  // Wrong in turn: empty, no time, month 13, a day February lacks, a trailing character, and a
  // letter among the digits. mktime alone would turn February 30 into March 1, so passing it on
  // unchecked would not do.
  for (const char* bad : {"", "12-24-1999", "13-01-2000 00:00:00", "02-30-2000 00:00:00", "12-24-1999 18:00:00x",
                          "1a-24-1999 18:00:00"}) {
    EXPECT_EQ(stamp_seconds(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace cuedeck::web
