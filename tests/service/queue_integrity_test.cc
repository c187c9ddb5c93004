// Every dropped song plays once, as itself, in arrival order: the real
// cuedeck end to end, with a stand-in player (one that can be held on a
// song) or the real one, and what it leaves in history, folders and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos_names.h"
#include "support/service_drive.h"
#include "support/program_in_terminal.h"
#include "support/test_song.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kPlayArgument[] = "c:\\mp3serv\\playing\\playing.mp3";


const std::regex kStamp(R"(^\d\d-\d\d-\d{4} (\d\d):(\d\d):(\d\d)( [^]*)$)");

// The song names of the history's lines that start with `prefix`, in order.
std::vector<std::string> names_after(const ServiceDrive& drive, const std::string& prefix) {
  std::vector<std::string> names;
  for (const auto& message : history_messages(drive.history())) {
    if (message.starts_with(prefix)) names.push_back(message.substr(prefix.size()));
  }
  return names;
}

std::vector<std::string> started(const ServiceDrive& drive) {
  return names_after(drive, " Started Playing: ");
}

// The contents the stand-in player was handed as the song in the play
// folder, in order (the intro left out).
std::vector<std::string> played_contents(const ServiceDrive& drive) {
  std::vector<std::string> contents;
  for (const auto& play : drive.plays()) {
    if (play.starts_with("intro.dat|")) continue;
    const auto bar = play.find('|');
    contents.push_back(play.substr(0, bar) == kPlayArgument ? play.substr(bar + 1)
                                                            : "UNEXPECTED:" + play);
  }
  return contents;
}

bool has_played(const ServiceDrive& drive, const std::string& content) {
  for (const auto& c : played_contents(drive)) {
    if (c == content) return true;
  }
  return false;
}

// The songs still queued: MP3 files in the service root.
std::vector<std::string> queued(const ServiceDrive& drive) {
  std::vector<std::string> songs;
  for (const auto& name : drive.files_in(drive.service())) {
    if (fs::path(name).extension() == ".mp3" || fs::path(name).extension() == ".MP3") {
      songs.push_back(name);
    }
  }
  return songs;
}

// Each Started line is followed by its Stopped and Destroyed lines.
void expect_each_start_stopped_and_destroyed(const ServiceDrive& drive) {
  const auto logged = history_messages(drive.history());
  const std::string prefix = " Started Playing: ";
  for (std::size_t i = 0; i < logged.size(); ++i) {
    if (!logged[i].starts_with(prefix)) continue;
    const std::string name = logged[i].substr(prefix.size());
    ASSERT_LT(i + 2, logged.size()) << name;
    EXPECT_EQ(logged[i + 1], " Stopped Playing: " + name);
    EXPECT_EQ(logged[i + 2], " Destroyed " + name);
  }
}

struct JukeboxRun {
  ServiceDrive drive;
  std::unique_ptr<ProgramInTerminal> term;

  JukeboxRun() {
    drive.write(drive.service() / "intro.dat", "INTRO");
  }

  fs::path beside_drive(const std::string& name) const {
    return drive.root().parent_path() / name;
  }
  fs::path stderr_path() const { return beside_drive("stderr.txt"); }
  std::string standard_error() const { return drive.read(stderr_path()); }

  // Holds the player on the song with this content until release().
  void hold(const std::string& content) const { drive.write(beside_drive("hold"), content); }
  void release() const { fs::remove(beside_drive("hold")); }

  std::vector<std::string> environment(double player_seconds = 0.1) const {
    return drive.environment(false, player_seconds);
  }

  // Starts cuedeck; its standard error goes to a file (appended, so a
  // restart keeps what the first run said).
  void start(const std::vector<std::string>& environment) {
    const int fd = ::open(stderr_path().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    term = std::make_unique<ProgramInTerminal>(ServiceDrive::bin("cuedeck"), environment,
                                             drive.root().string(), fd);
    ::close(fd);
  }
  void start(double player_seconds = 0.1) { start(environment(player_seconds)); }

  bool idle() { return term->wait_for_text(8, "Press Q to terminate", 30s); }
  bool wait_played(const std::string& content) {
    return term->wait_until([&] { return has_played(drive, content); }, 30s);
  }
  void quit() {
    term->type("q");
    EXPECT_EQ(term->wait_exit(10s), 0);
  }
};

// --- 1. Arrival order -------------------------------------------------------

enum class Drop { spaced_writes, renames_in_one_go };
void PrintTo(Drop drop, std::ostream* out) {
  *out << (drop == Drop::spaced_writes ? "spaced writes" : "renames in one go");
}

class ArrivalOrder : public ::testing::TestWithParam<Drop> {};

// Names arrive against their alphabetical order, all while one song plays,
// so that the next intake takes all three in at once: a queue listed by
// name (or by creation) would play them aa, mm, zz.
TEST_P(ArrivalOrder, SongsTakenInTogetherPlayInTheOrderTheyArrived) {
  JukeboxRun run;
  run.hold("FIRST");
  run.drive.write(run.drive.upload() / "first.mp3", "FIRST");
  run.start();
  ASSERT_TRUE(run.wait_played("FIRST")) << run.term->output();

  const std::vector<std::string> arrival = {"zz.mp3", "mm.mp3", "aa.mp3"};
  if (GetParam() == Drop::spaced_writes) {
    for (const auto& name : arrival) {
      run.drive.write(run.drive.upload() / name, name);
      std::this_thread::sleep_for(300ms);
    }
  } else {
    // Written elsewhere in the reverse order, so creation order and
    // arrival order disagree; then renamed in one go.
    const fs::path staging = run.beside_drive("staging");
    fs::create_directory(staging);
    for (auto name = arrival.rbegin(); name != arrival.rend(); ++name) {
      run.drive.write(staging / *name, *name);
      std::this_thread::sleep_for(20ms);
    }
    // Back to back, but each in a clock tick of its own: renames within
    // one tick of the inode clock arrive at the same time, and such ties
    // go by name.
    for (const auto& name : arrival) {
      fs::rename(staging / name, run.drive.upload() / name);
      std::this_thread::sleep_for(25ms);
    }
  }
  // All three wait in the upload folder for the one intake after the song.
  ASSERT_EQ(run.drive.files_in(run.drive.upload()),
            (std::vector<std::string>{"aa.mp3", "mm.mp3", "zz.mp3"}));
  run.release();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive),
            (std::vector<std::string>{"FIRST", "zz.mp3", "mm.mp3", "aa.mp3"}));
  EXPECT_EQ(started(run.drive),
            (std::vector<std::string>{"first.mp3", "zz.mp3", "mm.mp3", "aa.mp3"}));
  expect_each_start_stopped_and_destroyed(run.drive);
}

INSTANTIATE_TEST_SUITE_P(QueueIntegrity, ArrivalOrder,
                         ::testing::Values(Drop::spaced_writes, Drop::renames_in_one_go),
                         [](const auto& info) {
                           return info.param == Drop::spaced_writes ? "DroppedApart"
                                                                    : "RenamedInOneGo";
                         });

// A stop while the first plays leaves the other two queued and puts the
// first back before them; the next run plays all three in the order they
// reached the upload folder.
TEST(QueueIntegrity, ArrivalOrderSurvivesARestart) {
  JukeboxRun run;
  for (const char* name : {"zz.mp3", "mm.mp3", "aa.mp3"}) {
    run.drive.write(run.drive.upload() / name, name);
    std::this_thread::sleep_for(30ms);
  }
  run.hold("zz.mp3");
  run.start();
  ASSERT_TRUE(run.wait_played("zz.mp3")) << run.term->output();
  ASSERT_EQ(queued(run.drive), (std::vector<std::string>{"aa.mp3", "mm.mp3"}));
  kill(run.term->pid(), SIGTERM);
  ASSERT_EQ(run.term->wait_exit(10s), 128 + SIGTERM);
  run.release();

  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  // zz was the song the stop cut off: back in the queue ahead of the two
  // that arrived after it, it plays first again.
  EXPECT_EQ(played_contents(run.drive),
            (std::vector<std::string>{"zz.mp3", "zz.mp3", "mm.mp3", "aa.mp3"}));
  EXPECT_EQ(started(run.drive), (std::vector<std::string>{"zz.mp3", "zz.mp3", "mm.mp3", "aa.mp3"}));
  EXPECT_EQ(queued(run.drive), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
}

// --- 2. Names that look alike -------------------------------------------------

struct CollidingNames {
  const char* label;
  std::vector<std::string> host_names;
};
void PrintTo(const CollidingNames& names, std::ostream* out) { *out << names.label; }

class LookAlikeNames : public ::testing::TestWithParam<CollidingNames> {};

// Names whose characters a DOS-side name cannot hold all come out as
// stand-ins; each must still be its own song, under its own DOS name.
TEST_P(LookAlikeNames, EveryFilePlaysOnceUnderItsOwnDosName) {
  const auto& host_names = GetParam().host_names;
  JukeboxRun run;
  std::multiset<std::string> contents;
  std::multiset<std::string> dos_names;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    const std::string content = "song" + std::to_string(i);
    run.drive.write(run.drive.upload() / host_names[i], content);
    contents.insert(content);
    dos_names.insert(dos::dos_name_from_host(host_names[i]));
  }
  // The premise: the drive layer gives each a name of its own.
  ASSERT_EQ(std::set<std::string>(dos_names.begin(), dos_names.end()).size(), host_names.size());

  run.start(0);
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  const auto played = played_contents(run.drive);
  EXPECT_EQ(std::multiset<std::string>(played.begin(), played.end()), contents);
  const auto logged = started(run.drive);
  EXPECT_EQ(std::multiset<std::string>(logged.begin(), logged.end()), dos_names);
  const auto stopped = names_after(run.drive, " Stopped Playing: ");
  EXPECT_EQ(std::multiset<std::string>(stopped.begin(), stopped.end()), dos_names);
  const auto destroyed = names_after(run.drive, " Destroyed ");
  std::multiset<std::string> destroyed_songs(destroyed.begin(), destroyed.end());
  destroyed_songs.erase("any Mp3's in the playing dir");
  EXPECT_EQ(destroyed_songs, dos_names);
  expect_each_start_stopped_and_destroyed(run.drive);

  EXPECT_EQ(run.drive.files_in(run.drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(queued(run.drive), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    QueueIntegrity, LookAlikeNames,
    ::testing::Values(
        CollidingNames{"CyrillicOfOneLength",
                       {"\xD0\x90\xD0\x91\xD0\x92.mp3", "\xD0\x93\xD0\x94\xD0\x95.mp3",
                        "\xD0\x96\xD0\x97\xD0\x98.mp3", "\xD0\x99\xD0\x9A\xD0\x9B.mp3",
                        "\xD0\x9C\xD0\x9D\xD0\x9E.mp3"}},
        CollidingNames{"QuoteAndBar", {"a\"b.mp3", "a|b.mp3"}},
        CollidingNames{"StandInsAndARealUnderscoreName",
                       {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", "\xFF\xFE.mp3", "__.mp3"}}),
    [](const auto& info) { return std::string(info.param.label); });

// --- 3. The same name again ---------------------------------------------------

TEST(QueueIntegrity, SongUploadedAgainUnderTheNameJustPlayedPlaysToo) {
  JukeboxRun run;
  run.drive.write(run.drive.upload() / "same.mp3", "CONTENT A");
  run.start();
  ASSERT_TRUE(run.term->wait_until(
      [&] { return names_after(run.drive, " Destroyed ") ==
                   std::vector<std::string>{"any Mp3's in the playing dir", "same.mp3"}; },
      30s))
      << run.term->output();
  run.drive.write(run.drive.upload() / "same.mp3", "CONTENT B");
  ASSERT_TRUE(run.wait_played("CONTENT B")) << run.term->output();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive), (std::vector<std::string>{"CONTENT A", "CONTENT B"}));
  EXPECT_EQ(started(run.drive), (std::vector<std::string>{"same.mp3", "same.mp3"}));
  expect_each_start_stopped_and_destroyed(run.drive);
}

// --- 4. A decoy named like the play path, with the real player ---------------

void make_tone(const fs::path& out, const char* seconds, const char* title) {
  const std::string command = std::string("'") + CUEDECK_SOURCE_DIR +
                              "/tests/fixtures/make-tone-mp3.sh' " + seconds + " '" +
                              out.string() + "' 440 '" + title + "' 'Test Tones'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

enum class Decoy { garbage_file, link_to_dev_zero };
void PrintTo(Decoy decoy, std::ostream* out) {
  *out << (decoy == Decoy::garbage_file ? "garbage file" : "link to /dev/zero");
}

class PlayPathDecoy : public ::testing::TestWithParam<Decoy> {};

// An upload whose host name is the DOS path of the song being played must
// stay an ordinary song of its own: it never stands in for, cuts short or
// replaces a real song.
TEST_P(PlayPathDecoy, EveryRealSongStillPlaysInFull) {
  constexpr int kSongSeconds = 2;
  const std::string decoy_name = "c:\\mp3serv\\playing\\playing.mp3";
  ServiceDrive drive;
  make_tone(drive.service() / "intro.dat", "1", "Intro");
  make_tone(drive.upload() / "one.mp3", "2", "Tone One");
  std::this_thread::sleep_for(20ms);
  if (GetParam() == Decoy::garbage_file) {
    drive.write(drive.upload() / decoy_name, std::string(4096, '\x5a'));
  } else {
    fs::create_symlink("/dev/zero", drive.upload() / decoy_name);
  }
  std::this_thread::sleep_for(20ms);
  make_tone(drive.upload() / "two.mp3", "2", "Tone Two");

  // In real time and silent, so a song takes its length.
  std::vector<std::string> environment = drive.environment(true);
  for (auto& entry : environment) {
    if (entry.starts_with("CUEDECK_AUDIO=")) entry = "CUEDECK_AUDIO=silent";
  }
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string());

  // When each song's Started and Stopped lines first appear.
  std::map<std::string, std::chrono::steady_clock::time_point> seen;
  const auto note_lines = [&] {
    const auto now = std::chrono::steady_clock::now();
    for (const auto& message : history_messages(drive.history())) {
      if (message.starts_with(" Started Playing: ") || message.starts_with(" Stopped Playing: ")) {
        seen.emplace(message, now);
      }
    }
    return term.row(8) == "Press Q to terminate";
  };
  ASSERT_TRUE(term.wait_until(note_lines, 60s)) << term.output();
  term.type("q");
  ASSERT_EQ(term.wait_exit(10s), 0);

  const std::string decoy_dos_name = dos::dos_name_from_host(decoy_name);
  // A link can carry no recorded arrival: it queues by when it reached the
  // queue, behind the songs whose upload order was recorded.
  const std::vector<std::string> order =
      GetParam() == Decoy::garbage_file
          ? std::vector<std::string>{"one.mp3", decoy_dos_name, "two.mp3"}
          : std::vector<std::string>{"one.mp3", "two.mp3", decoy_dos_name};
  EXPECT_EQ(started(drive), order);
  expect_each_start_stopped_and_destroyed(drive);

  // Each real song's Stopped line comes no sooner than its length after
  // its Started line, by the history's own stamps and as seen here.
  std::map<std::string, int> stamp_of;
  for (const auto& line : drive.history()) {
    std::smatch m;
    if (!std::regex_match(line, m, kStamp)) continue;
    stamp_of.emplace(m[4].str(),
                     std::stoi(m[1].str()) * 3600 + std::stoi(m[2].str()) * 60 + std::stoi(m[3].str()));
  }
  for (const std::string song : {"one.mp3", "two.mp3"}) {
    const std::string start_line = " Started Playing: " + song;
    const std::string stop_line = " Stopped Playing: " + song;
    ASSERT_TRUE(stamp_of.contains(start_line) && stamp_of.contains(stop_line)) << song;
    int stamped = stamp_of[stop_line] - stamp_of[start_line];
    if (stamped < 0) stamped += 24 * 3600;  // over midnight
    EXPECT_GE(stamped, kSongSeconds - 1) << song;
    ASSERT_TRUE(seen.contains(start_line) && seen.contains(stop_line)) << song;
    EXPECT_GE(seen[stop_line] - seen[start_line], std::chrono::seconds(kSongSeconds - 1)) << song;
  }

  EXPECT_EQ(drive.files_in(drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(drive.files_in(drive.playing()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(drive.service() / "one.mp3") || fs::exists(drive.service() / "two.mp3"));
}

INSTANTIATE_TEST_SUITE_P(QueueIntegrity, PlayPathDecoy,
                         ::testing::Values(Decoy::garbage_file, Decoy::link_to_dev_zero),
                         [](const auto& info) {
                           return info.param == Decoy::garbage_file ? "GarbageFile"
                                                                    : "LinkToDevZero";
                         });

// --- 5. Another user's read-only song ------------------------------------------

TEST(QueueIntegrity, ReadOnlySongOfAnotherUserIsPlayedAndDeleted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the song to another user";
  JukeboxRun run;
  const fs::path song = run.drive.upload() / "theirs.mp3";
  run.drive.write(song, test_song("THEIRS"));
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(song.c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(song.c_str(), 0444), 0);
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive), std::vector<std::string>{"THEIRS"});
  EXPECT_EQ(started(run.drive), std::vector<std::string>{"theirs.mp3"});
  expect_each_start_stopped_and_destroyed(run.drive);
  EXPECT_EQ(run.drive.files_in(run.drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(queued(run.drive), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
}

// --- 6. What an earlier run left in the play folder -----------------------------

// The stopped song is destroyed unheard, the other one plays once, in the
// same run: a read-only stopped song outlives the start-up's delete, and
// the other waits only until the first pass has deleted it.
struct StoppedSongMode {
  const char* name;
  fs::perms mode;
};

void PrintTo(const StoppedSongMode& stopped, std::ostream* out) { *out << stopped.name; }

class LeftInThePlayFolder : public ::testing::TestWithParam<StoppedSongMode> {};

TEST_P(LeftInThePlayFolder, TheStoppedSongIsDestroyedAndTheOneThatNeverPlayedPlaysOnce) {
  JukeboxRun run;
  run.drive.write(run.drive.playing() / "playing.mp3", "STOPPED IN");
  fs::permissions(run.drive.playing() / "playing.mp3", GetParam().mode);
  run.drive.write(run.drive.playing() / "left.mp3", "NEVER PLAYED");
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive), std::vector<std::string>{"NEVER PLAYED"});
  EXPECT_EQ(started(run.drive), std::vector<std::string>{"left.mp3"});
  expect_each_start_stopped_and_destroyed(run.drive);
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
  EXPECT_EQ(queued(run.drive), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(QueueIntegrity, LeftInThePlayFolder,
                         ::testing::Values(StoppedSongMode{"Writable", fs::perms::owner_read |
                                                                           fs::perms::owner_write |
                                                                           fs::perms::group_read |
                                                                           fs::perms::others_read},
                                           StoppedSongMode{"ReadOnly", fs::perms::owner_read |
                                                                           fs::perms::group_read |
                                                                           fs::perms::others_read}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- 7. No player on PATH ----------------------------------------------------------

TEST(QueueIntegrity, PlayerMissingFromPathEndsTheRunBeforeASongIsTouched) {
  const std::string search_path = "/usr/bin:/bin";
  for (const char* folder : {"/usr/bin", "/bin"}) {
    if (fs::exists(fs::path(folder) / "mp3")) GTEST_SKIP() << folder << " holds an mp3";
  }
  JukeboxRun run;
  run.drive.write(run.drive.upload() / "waiting.mp3", "WAITING");
  std::vector<std::string> environment = run.environment();
  for (auto& entry : environment) {
    if (entry.starts_with("PATH=")) entry = "PATH=" + search_path;
  }
  run.start(environment);
  EXPECT_EQ(run.term->wait_exit(20s), 53);

  int report_rows = 0;
  for (int row = 1; row <= 25; ++row) {
    if (std::regex_match(run.term->row(row), std::regex(R"(Error 53 at pgm-ctr: \d+)"))) {
      ++report_rows;
    }
  }
  EXPECT_EQ(report_rows, 1) << run.term->output();

  const std::string errors = run.standard_error();
  bool named = false;
  std::size_t start = 0;
  while (start < errors.size()) {
    const std::size_t end = errors.find('\n', start);
    const std::string line = errors.substr(start, end - start);
    named = named || (line.find("mp3") != std::string::npos &&
                      line.find("PATH=" + search_path) != std::string::npos);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  EXPECT_TRUE(named) << errors;

  EXPECT_EQ(run.drive.files_in(run.drive.upload()), std::vector<std::string>{"waiting.mp3"});
  EXPECT_EQ(run.drive.read(run.drive.upload() / "waiting.mp3"), "WAITING");
  EXPECT_EQ(run.drive.plays(), std::vector<std::string>{});
  for (const auto& message : history_messages(run.drive.history())) {
    EXPECT_EQ(message.find("waiting.mp3"), std::string::npos) << message;
    EXPECT_EQ(message.find("Playing"), std::string::npos) << message;
  }
}

// --- 8. A history that cannot be written -----------------------------------------

constexpr char kOldLine[] = "01-02-2003 04:05:06 an earlier line\r\n";

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Read-only is the absence of write bits for whoever runs the service, root
// too; the songs go on, the operator is told once, the screen is not.
TEST(QueueIntegrity, ReadOnlyHistoryLosesLinesButNotSongs) {
  JukeboxRun run;
  const fs::path history = run.drive.service() / "history.txt";
  run.drive.write(history, kOldLine);
  ASSERT_EQ(::chmod(history.c_str(), 0444), 0);
  run.drive.write(run.drive.upload() / "one.mp3", "ONE");
  run.drive.write(run.drive.upload() / "two.mp3", "TWO");
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  const auto played = played_contents(run.drive);
  EXPECT_EQ(std::set<std::string>(played.begin(), played.end()),
            (std::set<std::string>{"ONE", "TWO"}));
  EXPECT_EQ(played.size(), 2u);
  EXPECT_EQ(run.drive.read(history), kOldLine);
  const std::string errors = run.standard_error();
  EXPECT_EQ(count_of(errors, "history lines are being lost: " + history.string()), 1u) << errors;
  EXPECT_EQ(run.term->output().find("history lines"), std::string::npos);
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
}

// A history with a second hard link (which may lie anywhere) is never written
// through; once the other link is gone, the lines come again.
TEST(QueueIntegrity, HistoryWithASecondLinkIsWrittenAgainOnceTheLinkIsGone) {
  JukeboxRun run;
  const fs::path history = run.drive.service() / "history.txt";
  const fs::path other_link = run.beside_drive("history-link");
  run.drive.write(history, kOldLine);
  fs::create_hard_link(history, other_link);
  run.drive.write(run.drive.upload() / "one.mp3", "ONE");
  run.hold("ONE");
  run.start();
  ASSERT_TRUE(run.wait_played("ONE")) << run.term->output();
  EXPECT_EQ(count_of(run.standard_error(), "history lines are being lost: " + history.string()),
            1u)
      << run.standard_error();
  EXPECT_EQ(run.drive.read(history), kOldLine);
  fs::remove(other_link);
  run.drive.write(run.drive.upload() / "two.mp3", "TWO");
  run.release();
  ASSERT_TRUE(run.wait_played("TWO")) << run.term->output();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive), (std::vector<std::string>{"ONE", "TWO"}));
  const std::string errors = run.standard_error();
  const auto lost_at = errors.find("history lines are being lost: ");
  const auto again_at = errors.find("history lines are written again");
  EXPECT_NE(lost_at, std::string::npos) << errors;
  EXPECT_NE(again_at, std::string::npos) << errors;
  EXPECT_LT(lost_at, again_at) << errors;
  EXPECT_EQ(run.term->output().find("history lines"), std::string::npos);

  const auto lines = run.drive.history();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front() + "\r\n", kOldLine);
  const auto logged = history_messages(lines);
  // Written again after the link went: the end of one and all of two.
  for (const char* expected : {" Stopped Playing: one.mp3", " Destroyed one.mp3",
                               " Started Playing: two.mp3", " Destroyed two.mp3"}) {
    EXPECT_NE(std::find(logged.begin(), logged.end(), expected), logged.end()) << expected;
  }
}

// --- 9. A hard link to a file outside the drive ------------------------------------

TEST(QueueIntegrity, HardLinkedUploadLeavesTheOutsideFileAsItWas) {
  JukeboxRun run;
  const fs::path outside = run.beside_drive("outside");
  fs::create_directory(outside);
  const fs::path kept = outside / "ro.txt";
  run.drive.write(kept, test_song("KEEP ME"));
  ASSERT_EQ(::chmod(kept.c_str(), 0444), 0);
  fs::create_hard_link(kept, run.drive.upload() / "h.mp3");
  run.start();
  ASSERT_TRUE(run.idle()) << run.term->output();
  run.quit();

  EXPECT_EQ(played_contents(run.drive), std::vector<std::string>{"KEEP ME"});
  EXPECT_EQ(names_after(run.drive, " Destroyed ").back(), "h.mp3");
  EXPECT_EQ(run.drive.files_in(run.drive.upload()), std::vector<std::string>{});
  EXPECT_EQ(run.drive.files_in(run.drive.playing()), std::vector<std::string>{});
  struct stat info{};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(run.drive.read(kept), test_song("KEEP ME"));
}

}  // namespace
}  // namespace cuedeck::testing
