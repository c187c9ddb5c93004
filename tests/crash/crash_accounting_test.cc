// The accounting fed hand-made runs: a clean one is clean and counted
// right, and each kind of fault a broken service could cause is caught.
#include "support/crash/crash_accounting.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/crash/crash_events.h"
#include "support/crash/crash_song.h"

namespace cuedeck::testing {
namespace {

const std::string kPlaying = "c:\\mp3serv\\playing\\playing.mp3";
const std::string kStamp = "01-02-2025 10:00:00";

std::string song_name(int id) { return "song " + std::to_string(id) + ".mp3"; }
std::string announcement(const std::string& name) { return kStamp + " Started Playing: " + name; }

// A run written by hand, event by event.
struct HandRun {
  // The builder methods append here and return the run, so calls chain in the order the events are
  // to stand in the log.
  RunRecord record;

  // Without a name the song gets song_name(id), the same name that start() announces and waiting()
  // files it under.
  HandRun& upload(int id, const std::string& name = "") {
    const std::string host = name.empty() ? song_name(id) : name;
    record.uploads.push_back({id, host, host});
    return *this;
  }
  // Events are stored as formatted text, so each test also goes through the parsing of the log.
  HandRun& event(const Event& e) {
    record.event_log += format_event(e);
    return *this;
  }
  // The intro has its own argument, no announcement and kIntroId as its id, and the same check is
  // logged at its start and its end.
  HandRun& intro(pid_t pid, SongState state = SongState::whole) {
    const SongCheck song{state, kIntroId};
    return event(PlayerStart{pid, "intro.dat", song, ""}).event(PlayerEnd{pid, song});
  }
  // The announced name may differ from the song's id, to fake a player handed another song's
  // content.
  HandRun& start(pid_t pid, int id, SongState state = SongState::whole, const std::string& announced = "") {
    return event(
        PlayerStart{pid, kPlaying, {state, id}, announcement(announced.empty() ? song_name(id) : announced)});
  }
  // The end is logged as whole whatever state the start had.
  HandRun& end(pid_t pid, int id) { return event(PlayerEnd{pid, {SongState::whole, id}}); }
  HandRun& play(pid_t pid, int id) { return start(pid, id).end(pid, id); }
  // pids are the processes alive when the kill struck; players are those among them known to be
  // running a player, with its argument.
  HandRun& kill(int number, std::vector<pid_t> pids, std::vector<RunningPlayer> players = {}) {
    return event(KillEvent{number, "service", std::move(pids), std::move(players)});
  }
  // The same event as a kill, told apart by its target "sigterm": an orderly stop, after which a
  // cut-off song is expected back.
  HandRun& sigterm(int number, std::vector<pid_t> pids) {
    return event(KillEvent{number, "sigterm", std::move(pids), {}});
  }
  // A file found in a folder at the given kill, with the id of the song in it.
  HandRun& seen(int kill, const std::string& place, const std::string& name, int id) {
    return event(SeenFile{kill, place, name, id});
  }
  HandRun& file(Place place, const std::string& name, std::string content) {
    record.final_files.push_back({place, name, std::move(content)});
    return *this;
  }
  // A whole song under its own name, as an undisturbed file would be.
  HandRun& waiting(Place place, int id) { return file(place, song_name(id), song_content(id, 300)); }
  HandRun& history(const std::string& text) {
    record.history += text;
    return *this;
  }
};

// Tests compare the whole list, so an extra fault fails them as surely as a missing one.
std::vector<FaultKind> kinds(const Tally& tally) {
  std::vector<FaultKind> found;
  for (const auto& fault : tally.faults) found.push_back(fault.kind);
  return found;
}

std::vector<int> songs(const Tally& tally) {
  std::vector<int> found;
  for (const auto& fault : tally.faults) found.push_back(fault.song);
  return found;
}

// Songs 1 and 5 play to the end, 2 and 4 wait, and 3 is cut off with its player 12 among the
// killed: 2 + 2 + 1 accounts for all five uploads. The empty history, the intro and the playlist
// in the queue must not be taken for damaged songs.
TEST(CrashAccounting, CleanRunHasNoFaultAndCountsEachOutcome) {
  HandRun run;
  run.upload(1).upload(2).upload(3).upload(4).upload(5);
  run.intro(10).play(11, 1).start(12, 3).kill(1, {9, 12});  // 3 was playing at the kill
  run.intro(20).play(21, 5);
  run.waiting(Place::queue, 2).waiting(Place::upload, 4);
  run.file(Place::queue, "history.txt", "").file(Place::queue, "intro.dat", song_content(kIntroId, 10));
  run.file(Place::queue, "playlist.txt", "EMPTY\r\n");
  run.history(kStamp + " Started Playing: song 1.mp3\r\n" + kStamp + " Destroyed song 1.mp3\r\n");

  const Tally tally = account(run.record);
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(tally.faults.empty()) << tally.faults.front().detail;
  EXPECT_EQ(tally.uploaded, 5);
  EXPECT_EQ(tally.played_once, 2);
  EXPECT_EQ(tally.waiting, 2);
  EXPECT_EQ(tally.destroyed_at_kill, 1);
}

TEST(CrashAccounting, SongPlayedInFullTwiceIsCaught) {
  HandRun run;
  run.upload(1).play(11, 1).play(12, 1);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::played_twice});
  EXPECT_EQ(songs(tally), std::vector{1});
  // A song played twice no longer counts as played once.
  EXPECT_EQ(tally.played_once, 0);
}

TEST(CrashAccounting, SongStartedAgainAfterItsFullPlayIsCaught) {
  HandRun run;
  // The second start is cut off by a kill, yet the song must be reported as replayed and not pass
  // as destroyed there.
  run.upload(1).play(11, 1).start(12, 1).kill(1, {12});
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::replayed});
}

TEST(CrashAccounting, SongStartedAgainAfterAKillCutItOffIsCaught) {
  HandRun run;
  // A song playing at a kill is written off as destroyed, so any later start of it is a fault. The
  // same events with sigterm() instead of kill() would be allowed.
  run.upload(1).start(11, 1).kill(1, {11}).play(12, 1);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::replayed});
  EXPECT_NE(tally.faults[0].detail.find("cut off at kill 1 (service)"), std::string::npos);
}

// An orderly stop puts the song it cut off back into the queue: played
// again, or still waiting, it is no fault; gone, it is lost.
TEST(CrashAccounting, SongCutOffByAStopMustComeBack) {
  struct Case {
    const char* after_the_stop;
    std::vector<FaultKind> faults;
    int played_once;
    int waiting;
  };
  for (const Case& c : {Case{"played", {}, 1, 0}, Case{"waiting", {}, 0, 1}, Case{"gone", {FaultKind::lost}, 0, 0}}) {
    SCOPED_TRACE(c.after_the_stop);
    HandRun run;
    // Player 11 is among the stopped processes, which marks song 1 as cut off by the stop. It
    // counts as put back in all three cases, even when it then goes missing.
    run.upload(1).start(11, 1).sigterm(1, {9, 11});
    if (std::string(c.after_the_stop) == "played") run.play(12, 1);
    if (std::string(c.after_the_stop) == "waiting") run.waiting(Place::queue, 1);
    const Tally tally = account(run.record);
    EXPECT_EQ(kinds(tally), c.faults);
    EXPECT_EQ(tally.played_once, c.played_once);
    EXPECT_EQ(tally.waiting, c.waiting);
    EXPECT_EQ(tally.destroyed_at_kill, 0);
    EXPECT_EQ(tally.put_back_at_stop, 1);
  }
}

// Put back by a stop, played first by the next run and killed there
// before its player logged its start: the song playing at that kill.
TEST(CrashAccounting, SongPutBackByAStopAndInPlayingMp3AtALaterKillCountsAsPlayingThere) {
  HandRun run;
  // The sighting at the stop must not count as a destruction; only the one at kill 2 does, so the
  // total is 1 and not 2.
  run.upload(1).start(11, 1).sigterm(1, {9, 11}).seen(1, "play", "playing.mp3", 1);
  // Neither a start nor a running player is logged for the second run, so the sighting in
  // playing.mp3 is the only evidence.
  run.kill(2, {19}).seen(2, "play", "playing.mp3", 1);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector<FaultKind>{});
  EXPECT_EQ(tally.destroyed_at_kill, 1);
}

TEST(CrashAccounting, SongAnnouncedButPlayedWithAnothersContentIsCaught) {
  HandRun run;
  // Player 11 is announced as song 2 but gets the content of song 1. Both songs still reach an
  // end, so neither may be reported lost as well.
  run.upload(1).upload(2).start(11, 1, SongState::whole, song_name(2)).end(11, 1).play(12, 2);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::wrong_content});
  EXPECT_NE(tally.faults[0].detail.find("announced as \"song 2.mp3\""), std::string::npos);
}

TEST(CrashAccounting, TheIntroPlayedAsASongIsCaught) {
  HandRun run;
  // The intro's content arrives under the path used for songs, so it is judged by that path and
  // not excused as the intro.
  run.start(11, kIntroId).end(11, kIntroId);
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::wrong_content});
}

TEST(CrashAccounting, TruncatedOrCorruptPlayIsCaught) {
  for (const SongState state : {SongState::truncated, SongState::corrupt}) {
    HandRun run;
    // The whole play by player 12 follows so that song 1 is not lost. It must not count as a
    // replay either, since the first play was damaged.
    run.upload(1).start(11, 1, state).end(11, 1).play(12, 1);
    EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::truncated}) << state_name(state);
  }
}

TEST(CrashAccounting, PlayOfAFileWithNoSongInItIsCaught) {
  HandRun run;
  // With no id there is no song to trace, so the damage itself is the one fault.
  run.event(PlayerStart{11, kPlaying, {SongState::garbled, std::nullopt}, ""});
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::truncated});
}

TEST(CrashAccounting, SongNeverSeenAgainIsLost) {
  HandRun run;
  // Song 2 plays normally, to show that only the missing song is named.
  run.upload(1).upload(2).play(11, 2);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::lost});
  EXPECT_EQ(songs(tally), std::vector{1});
  EXPECT_NE(tally.faults[0].detail.find("never started"), std::string::npos);
}

TEST(CrashAccounting, SongCutOffWithItsPlayerNotAliveAtAKillIsLost) {
  HandRun run;
  // Player 11 had gone before the kill froze the tree: something else
  // ended it, and the song is gone.
  run.upload(1).start(11, 1).kill(1, {9, 10});
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::lost});
}

TEST(CrashAccounting, SongCutOffBeforeTheLastStartBeforeAKillIsLost) {
  HandRun run;
  // Player 11 is still listed at the kill, but player 12 started after it. Only the last start
  // before a kill can be the song playing there, so song 1 is lost and song 2, played in full, is
  // not.
  run.upload(1).upload(2).start(11, 1).play(12, 2).kill(1, {11, 12});
  EXPECT_EQ(songs(account(run.record)), std::vector{1});
}

TEST(CrashAccounting, PlayerFrozenBeforeItLoggedItsStartCountsAsPlayingAtTheKill) {
  HandRun run;
  // The start stands after the kill in the log although pid 11 is among the killed: the player was
  // frozen between its launch and its log line. Without that rule song 1 would look like a song
  // started later and never ended.
  run.upload(1).kill(1, {9, 11}).start(11, 1);
  const Tally tally = account(run.record);
  EXPECT_TRUE(tally.faults.empty());
  EXPECT_EQ(tally.destroyed_at_kill, 1);
}

TEST(CrashAccounting, PlayerKilledBeforeItLoggedItsStartPlayedTheSongInPlayingMp3) {
  HandRun run;
  // Player 12 is known only from the kill's list of players; it never logged a start.
  run.upload(1).upload(2).play(11, 2).kill(1, {9, 12}, {{12, kPlaying}});
  // Song 1 is seen both in the queue and as playing.mp3. The second sighting decides, so it counts
  // as destroyed at the kill, not lost.
  run.seen(1, "queue", song_name(1), 1).seen(1, "play", "playing.mp3", 1);
  const Tally tally = account(run.record);
  EXPECT_TRUE(tally.faults.empty());
  EXPECT_EQ(tally.destroyed_at_kill, 1);
}

// Killed after the song took the player's name but before its player
// started: it was the song being played.
TEST(CrashAccounting, SongInPlayingMp3WithNoPlayerAtTheKillCountsAsPlayingAtTheKill) {
  HandRun run;
  // Process 9 is no player, so the name playing.mp3 alone has to settle it.
  run.upload(1).kill(1, {9}).seen(1, "play", "playing.mp3", 1);
  const Tally tally = account(run.record);
  EXPECT_TRUE(kinds(tally).empty());
  EXPECT_EQ(tally.destroyed_at_kill, 1);
}

// Last seen in the play folder under its own name at a kill: it never took
// the player's name, so it must come back to the queue, not be destroyed.
TEST(CrashAccounting, SongInThePlayFolderUnderItsOwnNameAtAKillIsLostIfGone) {
  HandRun run;
  run.upload(1).kill(1, {9}).seen(1, "play", song_name(1), 1);
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::lost});
  EXPECT_NE(tally.faults[0].detail.find("last seen at kill 1 (service) in the play folder"),
            std::string::npos);
}

TEST(CrashAccounting, OnlyTheFirstStartAfterAKillCanBeTheFrozenPlayer) {
  HandRun run;
  // Pid 12 is among the killed, but player 11 logged a start first after the kill. The later start
  // by 12 must therefore belong to a new process with the same number, and song 1, which never
  // ends, is lost.
  run.upload(1).upload(2).kill(1, {9, 12}).play(11, 2).start(12, 1);
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::lost});
}

TEST(CrashAccounting, PartialCopyOrLeftoverInTheFoldersIsCaught) {
  const std::string whole = song_content(1, 5000);
  HandRun run;
  run.upload(1).play(11, 1);
  // Cut to 2000 of 5000 bytes. Although song 1 has already played, this is reported as damaged and
  // not as a second copy.
  run.file(Place::queue, song_name(1), whole.substr(0, 2000));
  run.file(Place::upload, ".cuedeck-part", "");
  run.file(Place::queue, "stray.mp3", "no song at all");
  const Tally tally = account(run.record);
  // An empty part file and a file without a song are faults of the same kind, one for each file.
  EXPECT_EQ(kinds(tally),
            (std::vector{FaultKind::damaged_file, FaultKind::damaged_file, FaultKind::damaged_file}));
  EXPECT_NE(tally.faults[0].detail.find("truncated"), std::string::npos);
}

TEST(CrashAccounting, TheDrivesOwnMemoriesAreNoSongs) {
  HandRun run;
  run.upload(1).play(11, 1);
  // These dot files are allowed by name, unlike the .cuedeck-part above, which is a leftover.
  run.file(Place::upload, ".cuedeck-listing", "cuedeck-listing 1\nfolder 0\nend 0\n");
  run.file(Place::queue, ".cuedeck-reported", "run 1-1\n");
  run.file(Place::queue, ".cuedeck-run", "4242\n");  // the run lock
  run.file(Place::queue, ".cuedeck-listing", "cuedeck-listing 1\nfolder 0\nend 0\n");
  EXPECT_EQ(kinds(account(run.record)), std::vector<FaultKind>{});
}

TEST(CrashAccounting, SongWaitingTwiceIsCaught) {
  HandRun run;
  // One copy in each folder: the count runs over both together.
  run.upload(1).waiting(Place::upload, 1).waiting(Place::queue, 1);
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::duplicate_copy});
}

TEST(CrashAccounting, SongStillWaitingAfterItsFullPlayIsCaught) {
  HandRun run;
  // A single file is enough for this fault, because the full play already accounts for the song.
  run.upload(1).play(11, 1).waiting(Place::upload, 1);
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::duplicate_copy});
}

TEST(CrashAccounting, SongWaitingUnderAnotherNameIsCaught) {
  HandRun run;
  // The content of song 1 lies under the name of song 2. The id in the content decides which song
  // is there, so song 1 is misnamed but not lost as well.
  run.upload(1).upload(2).play(11, 2).file(Place::queue, song_name(2), song_content(1, 300));
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::misnamed});
}

TEST(CrashAccounting, AnythingLeftInThePlayFolderIsCaught) {
  HandRun run;
  // The file must not count as waiting, and the song must not be reported lost on top.
  run.upload(1).file(Place::play, "playing.mp3", song_content(1, 300));
  const Tally tally = account(run.record);
  EXPECT_EQ(kinds(tally), std::vector{FaultKind::left_in_play_folder});
  EXPECT_EQ(tally.waiting, 0);
}

TEST(CrashAccounting, DamagedIntroIsCaught) {
  HandRun run;
  run.intro(10, SongState::truncated);
  EXPECT_EQ(kinds(account(run.record)), std::vector{FaultKind::damaged_intro});
}

TEST(CrashAccounting, PlayerHandedAnotherFileIsCaught) {
  HandRun run;
  // The song is whole and plays to its end, but a play from another path does not count, so song 1
  // is reported lost after the strange argument.
  run.upload(1).event(PlayerStart{11, "c:\\mp3serv\\song 1.mp3", {SongState::whole, 1}, ""}).end(11, 1);
  EXPECT_EQ(kinds(account(run.record)), (std::vector{FaultKind::strange_argument, FaultKind::lost}));
}

TEST(CrashAccounting, EachBrokenHistoryLineIsCaught) {
  const std::string good = kStamp + " Moved next song into Play dir\r\n";
  const std::vector<std::string> broken = {
      kStamp + " Started Playing: a.mp3",                                    // no CR LF at the end
      kStamp + " Started Playing: a.mp3" + kStamp + " Destroyed a.mp3\r\n",  // two glued together
      kStamp + " Started Playing: a.mp3\n",                                  // LF alone
      "01-02-2025 10:00 Started\r\n",                                        // no seconds
      "\r\n",                                                                // empty
      kStamp.substr(0, 12) + "\r\n",                                         // cut inside the stamp
  };
  for (const auto& line : broken) {
    HandRun run;
    // A good line goes in front each time, but behind only if the broken line ends in CR LF;
    // otherwise the broken line stays last in the history.
    run.history(good + line + (line.ends_with("\r\n") ? good : ""));
    const Tally tally = account(run.record);
    // Exactly one fault is due: the good neighbours raise none, and two entries glued together
    // count once.
    EXPECT_EQ(kinds(tally), std::vector{FaultKind::bad_history_line}) << line;
  }
}

TEST(CrashAccounting, UnreadableEventLinesAreCounted) {
  HandRun run;
  // The first line has a field that cannot be read and the last is cut short; the good kill
  // between them must not be counted.
  run.record.event_log = "start\t1\tzz\n" + format_event(KillEvent{1, "service", {2}, {}}) + "kill\t2";
  EXPECT_EQ(account(run.record).unreadable_event_lines, 2);
}

}  // namespace
}  // namespace cuedeck::testing
