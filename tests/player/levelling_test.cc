// The levelling as the built `mp3` plays to a WAV file: `off` is exactly
// the reference decoder's output (Debian's mpg123), and a song's ReplayGain
// tags change nothing of what is played.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/loudness_songs.h"
#include "support/player_process.h"
#include "support/song_fixtures.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using testing::make_tone;
using testing::tones;

std::string played(const fs::path& song, const fs::path& wav, const char* loudness) {
  PlayerRun run;
  run.args = {song.string()};
  run.env["CUEDECK_AUDIO"] = "wav:" + wav.string();
  if (loudness) run.env["CUEDECK_LOUDNESS"] = loudness;
  const Outcome outcome = run_player(run);
  EXPECT_EQ(outcome.exit_code(), 0) << outcome.err;
  return read_bytes(wav);
}

const char* const kReplayGainTags =
    "--replaygain-accurate --add-id3v2 --tv 'TXXX=REPLAYGAIN_TRACK_GAIN=+20.00 dB' "
    "--tv 'TXXX=REPLAYGAIN_TRACK_PEAK=0.05' --tv 'TXXX=REPLAYGAIN_ALBUM_GAIN=+20.00 dB'";

// (Over damage the player resyncs further than the reference decoder does,
// by its own choice, so a damaged song is no case here.)
TEST(Levelling, OffPlaysExactlyWhatTheReferenceDecoderWrites) {
  SongFixtures songs;
  const struct {
    const char* what;
    fs::path song;
  } cases[] = {
      {"a tone", songs.tone("tone.mp3", 2.5, 440)},
      {"a loud master", [&] {
         const auto path = songs.dir() / "loud.mp3";
         EXPECT_TRUE(make_tone(path, tones(2, 0.9)));
         return path;
       }()},
      {"ReplayGain tags", [&] {
         const auto path = songs.dir() / "tagged.mp3";
         EXPECT_TRUE(make_tone(path, tones(2, 0.05, 2, 1000, kReplayGainTags)));
         return path;
       }()},
      {"mono", [&] {
         const auto path = songs.dir() / "mono.mp3";
         EXPECT_TRUE(make_tone(path, tones(2, 0.3, 1)));
         return path;
       }()},
  };
  for (const auto& c : cases) {
    const fs::path reference = songs.dir() / "reference.wav";
    const std::string command = "mpg123 -q -w '" + reference.string() + "' '" + c.song.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "mpg123 is needed here";
    EXPECT_TRUE(played(c.song, songs.dir() / "off.wav", "off") == read_bytes(reference)) << c.what;
  }
}

// The same samples with and without tags that ask for 20 dB more: played
// alike, levelled or not.
TEST(Levelling, ReplayGainTagsAreIgnored) {
  SongFixtures songs;
  const fs::path plain = songs.dir() / "plain.mp3";
  const fs::path tagged = songs.dir() / "tagged.mp3";
  ASSERT_TRUE(make_tone(plain, tones(3, 0.05)));
  ASSERT_TRUE(make_tone(tagged, tones(3, 0.05, 2, 1000, kReplayGainTags)));
  for (const char* loudness : {"-16", "off"}) {
    const std::string from_plain = played(plain, songs.dir() / "plain.wav", loudness);
    EXPECT_TRUE(played(tagged, songs.dir() / "tagged.wav", loudness) == from_plain) << loudness;
  }
  // And levelling does change this song: it is far below the target.
  EXPECT_FALSE(played(plain, songs.dir() / "on.wav", "-16") == played(plain, songs.dir() / "off.wav", "off"));
}

TEST(Levelling, AMalformedSettingIsRefusedByName) {
  SongFixtures songs;
  PlayerRun run;
  run.args = {songs.tone("tone.mp3", 1).string()};
  run.env["CUEDECK_AUDIO"] = "null";
  run.env["CUEDECK_LOUDNESS"] = "-16dB";
  const Outcome outcome = run_player(run);
  EXPECT_EQ(outcome.exit_code(), 2);
  EXPECT_EQ(outcome.err, "mp3: CUEDECK_LOUDNESS must be a loudness from -30 to -8 (LUFS) or off, not '-16dB'\n");
}

}  // namespace
}  // namespace cuedeck::testing
