// The song in play as the history and the player's command tell it: put
// back into the queue after a stop with its arrival kept, or left alone
// once its player has returned.
#include "host/song_in_play.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_time_error.h"
#include "dos/folder_listing.h"
#include "support/temp_drive.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

// The end of the log chain: it keeps what SongInPlay passes on, so a test can check the
// forwarding. Events are stored by kind alone, without their song and path.
class Lines final : public OperatorLog {
 public:
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  void history_event(HistoryEvent event, std::string_view, std::string_view) override { events.push_back(event); }
  std::vector<std::string> lines;
  std::vector<HistoryEvent> events;
};

// Runs nothing; throws a stop when told to, as a stopped command does.
class Commands final : public CommandRunner {
 public:
  void run_command_line(std::string_view command) override {
    run.emplace_back(command);
    // The command is recorded before the throw, so a stopped one still shows in `run`. The last
    // field becomes command_had_ended, which PlayerReturns reads to decide whether the song was
    // heard.
    if (stop) throw ExternalStop{15, std::string(command), stop_after_end};
  }
  void check_can_start(std::string_view) override {}
  std::vector<std::string> run;
  bool stop = false;
  bool stop_after_end = false;
};

// Wires the real SongInPlay and PlayerReturns between two fakes: commands pass through commands_
// to runner_, history events through song_ to next_.
class SongInPlayTest : public ::testing::Test {
 protected:
  SongInPlayTest() : drive_(tree_.root()), song_(drive_, next_), commands_(runner_, song_) {
    tree_.make_folder("mp3serv/upload");
    tree_.make_folder("mp3serv/playing");
  }
  // The song as the cycle leaves it in the play folder, its arrival recorded
  // by the move that brought it there.
  void start_song(const std::string& name) {
    // The file must exist before the event below: history_event looks it up in the play folder,
    // and without an entry the host name stays empty and put_back has nothing to return.
    tree_.make_file("mp3serv/playing/" + name, "song");
    const std::string arrival = "1000";
    ::setxattr((tree_.root() / "mp3serv/playing" / name).c_str(), dos::kArrivalAttribute, arrival.data(),
               arrival.size(), 0);
    song_.history_event(HistoryEvent::started_playing, name, "c:\\mp3serv\\playing");
  }
  void take_player_name(const std::string& name) {
    fs::rename(tree_.root() / "mp3serv/playing" / name, tree_.root() / "mp3serv/playing/playing.mp3");
  }

  // Members are built in this order, whatever the initialiser list says: drive_ needs the root of
  // tree_, and commands_ refers to runner_ and song_.
  testing::TempDrive tree_;
  dos::Drive drive_;
  Lines next_;
  SongInPlay song_;
  Commands runner_;
  PlayerReturns commands_;
};

TEST_F(SongInPlayTest, AStopMidSongPutsItBackWithItsArrival) {
  start_song("Song.mp3");
  take_player_name("Song.mp3");
  runner_.stop = true;
  EXPECT_THROW(commands_.run_command_line("mp3 c:\\mp3serv\\playing\\playing.mp3"), ExternalStop);
  const auto line = song_.put_back();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("Song.mp3 was cut off by the stop"), std::string::npos) << *line;
  const fs::path back = tree_.root() / "mp3serv/Song.mp3";
  ASSERT_TRUE(fs::exists(back));
  EXPECT_FALSE(fs::exists(tree_.root() / "mp3serv/playing/playing.mp3"));
  // getxattr adds no terminator, so the zeroed buffer and the one byte held back make the value a
  // valid C string; "1000" gives the length 4.
  char arrival[32] = {};
  EXPECT_EQ(::getxattr(back.c_str(), dos::kArrivalAttribute, arrival, sizeof arrival - 1), 4);
  EXPECT_STREQ(arrival, "1000");
  EXPECT_EQ(song_.put_back(), std::nullopt);  // once
  // The return to the queue is told only by the returned line, not as a history event.
  EXPECT_EQ(next_.events, std::vector<HistoryEvent>{HistoryEvent::started_playing});
}

TEST_F(SongInPlayTest, AStopBeforeTheRenameReturnsItUnderItsOwnName) {
  start_song("Song.mp3");
  // With no playing.mp3 in the folder, put_back falls back to the recorded host name.
  ASSERT_TRUE(song_.put_back());
  EXPECT_TRUE(fs::exists(tree_.root() / "mp3serv/Song.mp3"));
}

TEST_F(SongInPlayTest, NothingGoesBackOnceThePlayerHasReturned) {
  struct Case {
    const char* name;
    bool stop;
    bool stop_after_end;
  };
  // The first case reaches player_returned after a normal return, the second from the handler for
  // ExternalStop; both clear the host name.
  for (const Case& c : {Case{"returned", false, false}, Case{"ended just before the stop", true, true}}) {
    SCOPED_TRACE(c.name);
    start_song("Song.mp3");
    take_player_name("Song.mp3");
    runner_.stop = c.stop;
    runner_.stop_after_end = c.stop_after_end;
    try {
      commands_.run_command_line("mp3 c:\\mp3serv\\playing\\playing.mp3");
    } catch (const ExternalStop&) {
    }
    EXPECT_EQ(song_.put_back(), std::nullopt);
    EXPECT_TRUE(fs::exists(tree_.root() / "mp3serv/playing/playing.mp3"));
    fs::remove(tree_.root() / "mp3serv/playing/playing.mp3");
  }
}

TEST_F(SongInPlayTest, ANameTakenInTheQueueLeavesTheSongToTheStartUp) {
  start_song("Song.mp3");
  take_player_name("Song.mp3");
  // The same name in the queue makes the move fail; the different content shows that the waiting
  // song was not overwritten.
  tree_.make_file("mp3serv/Song.mp3", "another");
  const auto line = song_.put_back();
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("cannot go back to the queue"), std::string::npos) << *line;
  EXPECT_TRUE(fs::exists(tree_.root() / "mp3serv/playing/playing.mp3"));
  EXPECT_EQ(tree_.read(tree_.root() / "mp3serv/Song.mp3"), "another");
}

}  // namespace
}  // namespace cuedeck
