// What the player decodes, checked in its WAV output: exact gapless length,
// the tone itself, and damaged or truncated files played as far as they go.
#include <gtest/gtest.h>

#include <cmath>

#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

// Upward zero crossings per second of the first channel: the tone's frequency.
double measured_frequency(const WavData& wav) {
  long crossings = 0;
  for (long i = 1; i < wav.frames(); ++i) {
    if (wav.samples[(i - 1) * wav.channels] < 0 && wav.samples[i * wav.channels] >= 0) ++crossings;
  }
  return static_cast<double>(crossings) * static_cast<double>(wav.rate) / static_cast<double>(wav.frames());
}

int peak(const WavData& wav) {
  int top = 0;
  for (int16_t s : wav.samples) top = std::max(top, std::abs(static_cast<int>(s)));
  return top;
}

Outcome decode(const std::filesystem::path& song, const std::filesystem::path& wav, const char* loudness = nullptr) {
  PlayerRun run;
  run.args = {song.string()};
  run.env["CUEDECK_AUDIO"] = "wav:" + wav.string();
  if (loudness) run.env["CUEDECK_LOUDNESS"] = loudness;
  return run_player(run);
}

TEST(Decode, GaplessLengthIsExactlyTheSource) {
  SongFixtures songs;
  struct Case { double seconds; int freq; };
  // 1.5 s is no whole number of MP3 frames: the encoder's padding must go.
  for (const Case c : {Case{3, 440}, Case{1.5, 1000}}) {
    const auto song = songs.tone("tone.mp3", c.seconds, c.freq);
    // The samples as decoded, at the generator's amplitude: the levelling
    // has tests of its own (levelling_test.cc).
    const Outcome outcome = decode(song, songs.dir() / "out.wav", "off");
    ASSERT_EQ(outcome.exit_code(), 0) << outcome.err;
    const WavData wav = read_wav(songs.dir() / "out.wav");
    EXPECT_EQ(wav.rate, kToneRate);
    EXPECT_EQ(wav.channels, 2);
    EXPECT_EQ(wav.frames(), std::lround(c.seconds * kToneRate)) << c.seconds << " s";
    EXPECT_NEAR(measured_frequency(wav), c.freq, c.freq * 0.01);
    EXPECT_GT(peak(wav), 12000);  // the generator's amplitude is 16000
  }
}

// Bytes that are no MP3 data, the same in every run.
std::string noise(size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 12345;
  for (char& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(Decode, DamagedMiddleIsSkippedAndTheRestPlays) {
  SongFixtures songs;
  const std::string clean = read_bytes(songs.tone("clean.mp3", 10));
  struct Case { const char* what; std::string junk; };
  const Case cases[] = {
      {"noise", noise(20000)},
      {"zeros", std::string(20000, '\0')},
      {"sync-like bytes", std::string(3000, '\xff')},
  };
  for (const Case& c : cases) {
    std::string damaged = clean;
    damaged.replace(damaged.size() / 2, c.junk.size(), c.junk);
    const auto song = songs.write("damaged.mp3", damaged);
    const Outcome outcome = decode(song, songs.dir() / "out.wav");
    EXPECT_EQ(outcome.exit_code(), 0) << c.what << ": " << outcome.err;
    EXPECT_EQ(outcome.err, "") << c.what;
    const double played = static_cast<double>(read_wav(songs.dir() / "out.wav").frames()) / kToneRate;
    // 20000 bytes at 128 kbit/s are 1.25 s; all else must still be there.
    EXPECT_GT(played, 8.5) << c.what;
    EXPECT_LE(played, 10.0) << c.what;
  }
}

TEST(Decode, DamageIsScannedInBlocksNotByteByByte) {
  SongFixtures songs;
  std::string song = read_bytes(songs.tone("clean.mp3", 2));
  song.insert(song.size() / 2, std::string(2 << 20, '\0'));
  const Outcome outcome = decode(songs.write("damaged.mp3", song), songs.dir() / "out.wav");
  EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
  // Resyncing over a long stretch must not cost a system call per byte: with
  // hostile files of hundreds of megabytes that kept a core busy for minutes.
  const long bound = static_cast<long>(song.size() / 1024);
  EXPECT_GT(outcome.read_calls, 0);
  EXPECT_LT(outcome.read_calls, bound) << "for " << song.size() << " bytes";
}

TEST(Decode, TruncatedFilePlaysWhatItHolds) {
  SongFixtures songs;
  const std::string whole = read_bytes(songs.tone("whole.mp3", 6));
  const auto song = songs.write("half.mp3", whole.substr(0, whole.size() / 2));
  const Outcome outcome = decode(song, songs.dir() / "out.wav");
  EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
  const double played = static_cast<double>(read_wav(songs.dir() / "out.wav").frames()) / kToneRate;
  EXPECT_NEAR(played, 3.0, 0.2);
}

TEST(Decode, ContentCountsNotTheName) {
  SongFixtures songs;
  const auto song = songs.tone("intro.dat", 1);
  const Outcome outcome = decode(song, songs.dir() / "out.wav");
  EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
  EXPECT_EQ(read_wav(songs.dir() / "out.wav").frames(), kToneRate);
}

}  // namespace
}  // namespace cuedeck::testing
