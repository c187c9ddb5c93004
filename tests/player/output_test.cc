// Where the sound goes and how long a song takes: silent real-time pacing
// when no device opens, unpaced discarding, and prompt stops by signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

// Every timing bound below derives from this length: a paced run must take 1.9 to 4.0 s, a
// discarded one under 1.0 s.
constexpr double kSongSeconds = 2.0;

// A functional bound: the song lasted about its length, not zero and not far more.
void expect_real_time(const Outcome& outcome, const std::string& what) {
  // The margins are uneven because the measured time covers the whole process: starting up and
  // searching for devices can only add to the song's length, while 0.1 s is enough for a run that
  // ends slightly early.
  EXPECT_GE(outcome.seconds, kSongSeconds - 0.1) << what;
  EXPECT_LE(outcome.seconds, kSongSeconds + 2.0) << what;
}

Outcome play_with(const std::filesystem::path& song, std::map<std::string, std::optional<std::string>> env) {
  PlayerRun run;
  run.args = {song.string()};
  run.env = std::move(env);
  return run_player(run);
}

// The ALSA and JACK client libraries that libout123's modules load keep
// allocations past exit, and are unloaded by then, so a leak check of a run
// that probed them reports what is not the player's. Every run that stays off
// the device modules keeps the check.
std::map<std::string, std::optional<std::string>> probing_devices(
    std::map<std::string, std::optional<std::string>> env) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  // The sanitizer lets a later option override an earlier one, so the leak switch goes last and
  // the caller's other options stay in force: `verbosity=1` becomes `verbosity=1:detect_leaks=0`.
  // With the variable unset the value starts with a bare colon, which is only a separator.
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  return env;
}

TEST(NoDevice, NamedOutputThatCannotOpenPlaysSilentlyInRealTime) {
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", kSongSeconds);
  struct Case { const char* audio; const char* says; };
  // An unusable name is no reason to fail: whether the device, the module, the file name or the
  // syntax is at fault, the song still runs its full time with status 0, and only the reason in
  // the message differs.
  const Case cases[] = {
      {"alsa:cuedeck_no_such_device", "cannot open alsa:cuedeck_no_such_device"},
      {"nosuchmodule", "cannot open nosuchmodule"},
      {"wav", "needs a file name"},
      {"Loud!", "names no output module"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = play_with(song, probing_devices({{"CUEDECK_AUDIO", c.audio}}));
    EXPECT_EQ(outcome.exit_code(), 0) << c.audio << ": " << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    // `rfind` from position 0 is a prefix test. Together with the count of one newline it puts the
    // reason on the same line as the prefix.
    EXPECT_EQ(outcome.err.rfind("mp3: playing silently: ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    expect_real_time(outcome, c.audio);
  }
}

TEST(NoDevice, DefaultSearchFindsNoneAndPlaysSilentlyInRealTime) {
  // The environments below disable the other three outputs but not OSS, so an existing device
  // could be opened and the silent fallback never reached.
  if (access("/dev/dsp", F_OK) == 0) GTEST_SKIP() << "this machine has an OSS device";
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", kSongSeconds);
  std::filesystem::create_directory(songs.dir() / "no-modules");
  struct Case { const char* what; std::map<std::string, std::optional<std::string>> env; const char* says; };
  // The first case has modules that find nothing to connect to (`no-alsa.conf` is never created);
  // the second points the module search at an empty directory. The messages must differ, since one
  // calls for a device and the other for a package.
  const Case cases[] = {
      {"no sound server, no ALSA configuration, no JACK server",
       {{"PULSE_SERVER", "unix:/nonexistent/pulse"},
        {"ALSA_CONFIG_PATH", (songs.dir() / "no-alsa.conf").string()},
        {"JACK_NO_START_SERVER", "1"},
        {"JACK_DEFAULT_SERVER", "cuedeck-none"}},
       "mp3: playing silently: no audio device (tried pulse, alsa, jack, oss)\n"},
      {"no output modules installed",
       {{"MPG123_MODDIR", (songs.dir() / "no-modules").string()}},
       "mp3: playing silently: no audio output modules (Debian package mpg123)\n"},
  };
  for (const Case& c : cases) {
    auto env = c.env;
    env["CUEDECK_AUDIO"] = std::nullopt;
    const Outcome outcome = play_with(song, probing_devices(env));
    EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
    // The whole text is compared, so a stray line from a client library fails the test too.
    EXPECT_EQ(outcome.err, c.says) << c.what;
    expect_real_time(outcome, c.what);
  }
}

TEST(Pacing, SilentKeepsTimeAndNullDoesNot) {
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", kSongSeconds);
  // Silence asked for by name is no fallback, so standard error must stay empty here, unlike in
  // the tests above.
  const Outcome silent = play_with(song, {{"CUEDECK_AUDIO", "silent"}});
  EXPECT_EQ(silent.exit_code(), 0);
  EXPECT_EQ(silent.err, "");
  expect_real_time(silent, "silent");

  const Outcome discard = play_with(song, {{"CUEDECK_AUDIO", "null"}});
  EXPECT_EQ(discard.exit_code(), 0);
  EXPECT_LT(discard.seconds, kSongSeconds / 2) << "null output must not wait for the clock";
}

TEST(Pacing, UnwritableWavFileFailsInsteadOfPlaying) {
  SongFixtures songs;
  const auto song = songs.tone("song.mp3", kSongSeconds);
  // A WAV file that cannot be created ends the run with status 1. Falling back to silence would
  // hide that the requested file is absent.
  const Outcome outcome = play_with(song, {{"CUEDECK_AUDIO", "wav:" + (songs.dir() / "no/such/dir/x.wav").string()}});
  EXPECT_EQ(outcome.exit_code(), 1);
  EXPECT_NE(outcome.err.find("cannot write wav file"), std::string::npos) << outcome.err;
  EXPECT_LT(outcome.seconds, kSongSeconds);
}

TEST(Signals, StopPromptlyAndReportTheSignal) {
  SongFixtures songs;
  // Twenty seconds of paced playing cannot end by itself before the signal at 0.5 s or the 2.0 s
  // bound, so an early end is the signal's doing. With `null` the song might be over first.
  const auto song = songs.tone("long.mp3", 20);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    PlayerRun run;
    run.args = {song.string()};
    run.env["CUEDECK_AUDIO"] = "silent";
    run.signal = signal_number;
    run.signal_after = std::chrono::milliseconds(500);
    const Outcome outcome = run_player(run);
    // The process must die of the signal itself: after an ordinary exit, whatever its status,
    // `term_signal()` is 0.
    EXPECT_EQ(outcome.term_signal(), signal_number) << outcome.err;
    EXPECT_LT(outcome.seconds, 2.0) << "signal " << signal_number;
  }
}

}  // namespace
}  // namespace cuedeck::testing
