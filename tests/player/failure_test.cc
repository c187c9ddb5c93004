// Files that cannot be played, arguments, and names found through drive C:.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "base/version.h"
#include "support/address_sanitizer.h"
#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

// Runs the player as a separate process for each input and judges it by the Outcome that comes
// back. `play` and `play_within` fill a PlayerRun for the common cases, and the argument tests
// fill their own. The statuses form a contract: 1 for a file that cannot be played, 2 for a wrong
// command line, 3 when memory runs out. Songs and decoys live in a SongFixtures folder made by
// each test, so no test depends on another's files. Messages are counted by their newlines, so one
// without its newline counts as zero lines.
long line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

Outcome play(const std::string& argument, std::map<std::string, std::optional<std::string>> env = {},
             const std::string& cwd = "") {
  PlayerRun run;
  run.args = {argument};
  run.env = std::move(env);
  // Keeps a CUEDECK_AUDIO the caller has set, even a nullopt that unsets it. Otherwise the sound
  // is discarded, so no test waits for a song's length.
  run.env.try_emplace("CUEDECK_AUDIO", "null");
  run.cwd = cwd;
  return run_player(run);
}

TEST(Failures, EachIsOneLineAndAFailingStatus) {
  SongFixtures songs;
  std::filesystem::create_directory(songs.dir() / "folder.mp3");
  // Opening a pipe nobody writes to waits forever.
  ASSERT_EQ(mkfifo((songs.dir() / "pipe.mp3").c_str(), 0600), 0);
  struct Case { std::string file; const char* says; };
  // `missing.mp3` is the one name here that is never created. The 100000 bytes of 'x' contain no
  // 0xff, which an MPEG frame header must start with, so a search for one has to give up by
  // itself. `/dev/zero` can be opened and never ends, so it has to be refused by its file type.
  const Case cases[] = {
      {(songs.dir() / "missing.mp3").string(), "no such file"},
      {songs.write("empty.mp3", "").string(), "empty file"},
      {songs.write("notes.mp3", "This is a text file, not a song.\n").string(), "not an MPEG audio file"},
      {songs.write("long.mp3", std::string(100000, 'x')).string(), "not an MPEG audio file"},
      {(songs.dir() / "folder.mp3").string(), "is a directory"},
      {(songs.dir() / "pipe.mp3").string(), "not a regular file"},
      {"/dev/zero", "not a regular file"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = play(c.file);
    // A killed player also has exit code -1, so this check is what tells a hang from a crash.
    EXPECT_FALSE(outcome.hung) << c.file;
    EXPECT_EQ(outcome.exit_code(), 1) << c.file;
    EXPECT_EQ(line_count(outcome.err), 1) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    // The refusal has to come before the header lines are printed.
    EXPECT_EQ(outcome.out, "") << c.file;
  }
}

TEST(Failures, UnreadableFileIsReported) {
  SongFixtures songs;
  const auto song = songs.tone("locked.mp3", 1);
  std::filesystem::permissions(song, std::filesystem::perms::none);
  PlayerRun run;
  run.args = {song.string()};
  run.env = {{"CUEDECK_AUDIO", "null"}};
  // Root reads every file by its capabilities: the player runs without
  // them, and so meets the file's mode as anyone else would.
  if (geteuid() == 0) run.wrapper = {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"};
  const Outcome outcome = run_player(run);
  EXPECT_EQ(outcome.exit_code(), 1);
  EXPECT_NE(outcome.err.find("Permission denied"), std::string::npos) << outcome.err;
}

TEST(Failures, NoiseNeverCrashesOrHangs) {
  SongFixtures songs;
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::string bytes(200000, '\0');
    uint32_t state = seed;
    for (char& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<char>(state >> 24);
    }
    const Outcome outcome = play(songs.write("noise.mp3", bytes).string());
    // Noise may hold chance frame headers; whatever it decodes, it returns.
    EXPECT_TRUE(outcome.exited()) << "signal " << outcome.term_signal();
    EXPECT_LE(line_count(outcome.err), 1) << outcome.err;
  }
}

#ifndef CUEDECK_ADDRESS_SANITIZER
Outcome play_within(const std::string& song, unsigned long long address_space) {
  PlayerRun run;
  run.args = {song};
  run.env["CUEDECK_AUDIO"] = "null";
  run.address_space_limit = address_space;
  return run_player(run);
}
#endif

// Just below the least address space a song plays in, the allocation that
// fails is the player's own (the startup needs less than the playing), so
// the player must say so and end with its own status, not abort.
TEST(Failures, OutOfMemoryIsAMessageAndItsOwnStatus) {
#ifdef CUEDECK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory cannot start under an address space limit";
#else
  SongFixtures songs;
  const std::string song = songs.tone("tone.mp3", 0.5).string();
  constexpr unsigned long long kPage = 4096;
  unsigned long long fails = 256 * kPage;  // too little to load the program
  unsigned long long plays = 1ull << 30;
  // These two runs establish what the search relies on: the song fails at `fails` and plays at
  // `plays`. Without either one, the bisection would close in on a meaningless limit.
  ASSERT_NE(play_within(song, fails).exit_code(), 0);
  ASSERT_EQ(play_within(song, plays).exit_code(), 0);
  // Each round moves one end to the middle and keeps that rule. From 1 MiB and 1 GiB, 261888 pages
  // apart, it takes about 18 runs to reach neighbouring pages.
  while (plays - fails > kPage) {
    // Rounds down to a whole page. The ends are at least two pages apart here, so the middle lies
    // strictly between them and the loop must end. The first middle is page 131200, halfway
    // between 256 and 262144.
    const unsigned long long middle = (fails + plays) / 2 / kPage * kPage;
    (play_within(song, middle).exit_code() == 0 ? plays : fails) = middle;
  }
  // Runs once more at the highest limit found to fail, because the search kept only exit codes and
  // the message is needed now.
  const Outcome outcome = play_within(song, fails);
  EXPECT_TRUE(outcome.exited()) << "signal " << outcome.term_signal() << ": " << outcome.err;
  EXPECT_EQ(outcome.exit_code(), 3) << outcome.err;
  EXPECT_TRUE(outcome.err.starts_with("mp3: out of memory")) << outcome.err;
  EXPECT_EQ(line_count(outcome.err), 1) << outcome.err;
#endif
}

TEST(Arguments, UsageAndHelp) {
  struct Case { std::vector<std::string> args; int status; };
  // None of these names a file that exists, and none should get as far as playing. A lone
  // `--relay` counts as a wrong command line too.
  const Case cases[] = {{{}, 2}, {{"a.mp3", "b.mp3"}, 2}, {{"--bogus"}, 2}, {{"--relay"}, 2}, {{"--help"}, 0}, {{"--version"}, 0}};
  for (const Case& c : cases) {
    PlayerRun run;
    run.args = c.args;
    EXPECT_EQ(run_player(run).exit_code(), c.status) << c.args.size();
  }
  PlayerRun help;
  help.args = {"--help"};
  const std::string text = run_player(help).out;
  EXPECT_NE(text.find("CUEDECK_AUDIO"), std::string::npos);
  for (const char* form : {"MODULE:DEVICE", "wav:FILE", "silent", "null"}) {
    EXPECT_NE(text.find(form), std::string::npos) << form;
  }
  std::istringstream lines(text);
  // Allows at most 79 characters, so no line fills an 80-column row.
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 80u) << line;

  PlayerRun version;
  version.args = {"--version"};
  EXPECT_EQ(run_player(version).out, std::string(kVersionText) + "\n");
}

TEST(Arguments, DashNamedFileAfterDoubleDash) {
  SongFixtures songs;
  songs.tone("-song.mp3", 0.5);
  PlayerRun run;
  run.args = {"--", "-song.mp3"};
  run.env["CUEDECK_AUDIO"] = "null";
  // The name has to start with the dash to be a test at all. A full path would start with a slash,
  // so the player runs inside the folder and gets the bare name.
  run.cwd = songs.dir().string();
  EXPECT_EQ(run_player(run).exit_code(), 0);
}

TEST(DrivePaths, DosNamesResolveOnDriveCOnly) {
  SongFixtures songs;
  const auto root = songs.dir() / "drive";
  std::filesystem::create_directories(root / "mp3serv" / "playing");
  // The songs are generated in the fixture folder and then moved, so `intro.mp3` no longer exists
  // there and `outside.mp3` is the only song left beside the drive.
  std::filesystem::rename(songs.tone("song.mp3", 0.5), root / "mp3serv" / "playing" / "playing.mp3");
  std::filesystem::rename(songs.tone("intro.mp3", 0.5), root / "mp3serv" / "intro.dat");
  songs.tone("outside.mp3", 0.5);
  const std::map<std::string, std::optional<std::string>> env = {{"CUEDECK_DRIVE_C", root.string()}};
  const std::string service_root = (root / "mp3serv").string();
  const std::string outside = songs.dir().string();
  // Uploads named like DOS paths, in the service's working directory: the
  // player must not take them for the names the interpreter hands over.
  songs.write("drive/mp3serv/c:\\mp3serv\\playing\\playing.mp3", "not the song\n");
  // This decoy is a real song, unlike the text file above. Were the literal name with backslashes
  // opened, it would play and return 0, so the expected status 1 shows that it was not.
  std::filesystem::copy_file(songs.dir() / "outside.mp3", root / "mp3serv" / "c:\\mp3serv\\playing\\other.mp3");

  // `cwd` is a reference, so it must name a string that outlives the array, as `service_root` and
  // `outside` do.
  struct Case { const char* argument; const std::string& cwd; int status; };
  const Case cases[] = {
      {"c:\\mp3serv\\playing\\playing.mp3", service_root, 0},
      {"C:\\MP3SERV\\PLAYING\\PLAYING.MP3", service_root, 0},
      {"playing\\playing.mp3", service_root, 0},  // relative to the current directory
      {"intro.dat", service_root, 0},
      {"c:\\mp3serv\\playing\\other.mp3", service_root, 1},
      {"c:\\..\\..\\etc\\passwd", service_root, 1},
      {"./intro.dat", service_root, 0},                   // a host path
      {"mp3serv\\playing\\playing.mp3", outside, 0},  // from the root of drive C:
      {"outside.mp3", outside, 0},                       // a host path
      {"intro.dat", outside, 1},
  };
  // The same argument can change meaning with the directory: `intro.dat` plays from the service's
  // folder but fails from outside, where neither that folder nor the root of the drive holds it.
  for (const Case& c : cases) {
    const Outcome outcome = play(c.argument, env, c.cwd);
    EXPECT_EQ(outcome.exit_code(), c.status) << c.argument << " in " << c.cwd << ": " << outcome.err;
  }
}

}  // namespace
}  // namespace cuedeck::testing
