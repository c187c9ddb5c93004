// The meter on encoded songs of known level: loudness and true peak, mono
// as heard on two speakers, pieces on threads against one pass, damage,
// songs too short or too quiet, a stop, tags that ask for a gain.
#include "player/loudness/meter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "base/unique_fd.h"
#include "support/loudness_songs.h"

namespace cuedeck::player {
namespace {

namespace fs = std::filesystem;

class LoudnessMeterTest : public ::testing::Test {
 protected:
  LoudnessMeterTest() {
    std::string pattern = (fs::temp_directory_path() / "cuedeck-meter-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~LoudnessMeterTest() override { fs::remove_all(dir_); }

  fs::path song(const std::string& name, const testing::Tones& tones) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(testing::make_tone(path, tones)) << "lame is needed here";
    return path;
  }
  static std::optional<LoudnessMeasure> measure_file(const fs::path& path, int threads = 1,
                                                std::function<bool()> cancel = {},
                                                std::optional<double> target = std::nullopt) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string error;
    return measure_loudness({fd.get(), threads, cancel, std::nullopt, target}, &error);
  }

  fs::path dir_;
};

TEST_F(LoudnessMeterTest, LoudnessAndTruePeakOfKnownLevels) {
  const struct {
    double amplitude;
    int channels;
  } cases[] = {{1.0 / 32, 2}, {0.1, 2}, {0.5, 2}, {0.1, 1}, {0.5, 1}};
  for (const auto& c : cases) {
    const auto measure = measure_file(song("tone.mp3", testing::tones(3, c.amplitude, c.channels)));
    ASSERT_TRUE(measure);
    const double level = 20 * std::log10(c.amplitude);
    EXPECT_NEAR(measure->integrated_lufs, level, 0.3) << c.amplitude << ", " << c.channels << " channel(s)";
    EXPECT_NEAR(measure->true_peak_dbtp, level, 0.3) << c.amplitude << ", " << c.channels << " channel(s)";
  }
}

TEST_F(LoudnessMeterTest, PiecesOnThreadsMeasureAsOnePass) {
  const fs::path path = song("long.mp3", testing::tones(200, 0.2, 2, 440));
  const auto one = measure_file(path, 1);
  const auto four = measure_file(path, 4);
  ASSERT_TRUE(one && four);
  EXPECT_NEAR(four->integrated_lufs, one->integrated_lufs, 0.02);
  EXPECT_NEAR(four->true_peak_dbtp, one->true_peak_dbtp, 0.02);
}

TEST_F(LoudnessMeterTest, DamagedLaterFramesAreMeasuredOverWhatDecodes) {
  const fs::path path = song("damaged.mp3", testing::tones(6, 0.1));
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bytes.replace(bytes.size() / 2, bytes.size() / 4, std::string(bytes.size() / 4, '\xff'));
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  for (int threads : {1, 4}) {
    const auto measure = measure_file(path, threads);
    ASSERT_TRUE(measure) << threads;
    EXPECT_NEAR(measure->integrated_lufs, -20, 0.5) << threads;
  }
  // Cut off in the middle of a frame.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() / 3 + 100);
  const auto cut = measure_file(path);
  ASSERT_TRUE(cut);
  EXPECT_NEAR(cut->integrated_lufs, -20, 0.5);
}

TEST_F(LoudnessMeterTest, TooShortOrTooQuietToGateGivesNoLoudness) {
  const auto short_song = measure_file(song("short.mp3", testing::tones(0.2, 0.5)));
  ASSERT_TRUE(short_song);
  EXPECT_FALSE(std::isfinite(short_song->integrated_lufs));
  const auto quiet = measure_file(song("quiet.mp3", testing::tones(3, 0.0002)));  // about -74 LUFS
  ASSERT_TRUE(quiet);
  EXPECT_FALSE(std::isfinite(quiet->integrated_lufs));
}

TEST_F(LoudnessMeterTest, AStopGivesNoResultAndNoMpegGivesWhy) {
  for (int threads : {1, 4}) {
    EXPECT_FALSE(measure_file(song("long.mp3", testing::tones(40, 0.1)), threads, [] { return true; })) << threads;
  }
  const fs::path text = dir_ / "text.mp3";
  std::ofstream(text) << std::string(5000, 'x');
  const UniqueFd fd(::open(text.c_str(), O_RDONLY | O_CLOEXEC));
  std::string error;
  EXPECT_FALSE(measure_loudness({fd.get(), 1, nullptr, std::nullopt, std::nullopt}, &error));
  EXPECT_EQ(error, "no MPEG audio found");
}

// A song that outlasts the time it has is measured in part, never whole,
// and is not recorded as measured.
TEST_F(LoudnessMeterTest, PastTheDeadlineWhatWasMeasuredIsNotWhole) {
  const fs::path path = song("tone.mp3", testing::tones(3, 0.1));
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  std::string error;
  for (int threads : {1, 4}) {
    const auto part =
        measure_loudness({fd.get(), threads, nullptr, std::chrono::steady_clock::now(), std::nullopt}, &error);
    ASSERT_TRUE(part) << threads;
    EXPECT_FALSE(part->whole) << threads;
  }
  const auto whole = measure_loudness(
      {fd.get(), 1, nullptr, std::chrono::steady_clock::now() + std::chrono::hours(1), std::nullopt}, &error);
  ASSERT_TRUE(whole);
  EXPECT_TRUE(whole->whole);
}

// Measured for a target, the true peak is measured only where it could
// hold the gain back: a bound from above elsewhere, and the same gain as
// measured exactly throughout.
TEST_F(LoudnessMeterTest, ForATargetTheGainIsAsMeasuredExactly) {
  const struct {
    const char* what;
    fs::path song;
    bool peak_exact;  // the peak decides the gain: measured where it lies
  } cases[] = {
      {"a quiet tone, raised", song("quiet.mp3", testing::tones(20, 0.1)), false},
      {"a loud tone, lowered", song("loud.mp3", testing::tones(20, 0.5)), false},
      {"sharp clicks, held at the ceiling", [&] {
         const fs::path path = dir_ / "clicks.mp3";
         EXPECT_TRUE(testing::make_clicks(path, 20));
         return path;
       }(), true},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 4}) {
      const auto exact = measure_file(c.song, threads);
      const auto targeted = measure_file(c.song, threads, {}, -16);
      ASSERT_TRUE(exact && targeted) << c.what;
      EXPECT_TRUE(exact->peak_exact) << c.what;
      EXPECT_EQ(targeted->peak_exact, c.peak_exact) << c.what << ", " << threads;
      EXPECT_NEAR(targeted->integrated_lufs, exact->integrated_lufs, 1e-9) << c.what << ", " << threads;
      EXPECT_GE(targeted->true_peak_dbtp, exact->true_peak_dbtp - 1e-9) << c.what << ", " << threads;
      if (c.peak_exact) {
        EXPECT_NEAR(targeted->true_peak_dbtp, exact->true_peak_dbtp, 1e-6) << c.what;
      }
      EXPECT_NEAR(levelling_gain_db(-16, *targeted), levelling_gain_db(-16, *exact), 1e-9) << c.what << ", " << threads;
    }
  }
}

// Loud for 3 s, then 30 s far quieter (still within the relative gate):
// the frames left without their true peak while the loudness so far was
// high would, by the song's end, hold the gain back. The song is measured
// again, exactly.
TEST_F(LoudnessMeterTest, ALoudnessThatFallsLateIsMeasuredAgainExactly) {
  constexpr int kRate = 44100;
  std::vector<std::int16_t> pcm;
  for (long i = 0; i < 33L * kRate; ++i) {
    const double amplitude = i < 3L * kRate ? 0.5 : 0.06;
    const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * 1000.0 * i / kRate)));
    pcm.push_back(v);
    pcm.push_back(v);
  }
  const fs::path path = dir_ / "falls.mp3";
  ASSERT_TRUE(testing::encode_pcm(path, pcm, 2));
  for (int threads : {1, 4}) {
    const auto exact = measure_file(path, threads);
    const auto targeted = measure_file(path, threads, {}, -16);
    ASSERT_TRUE(exact && targeted) << threads;
    EXPECT_TRUE(targeted->peak_exact) << threads;
    EXPECT_NEAR(targeted->true_peak_dbtp, exact->true_peak_dbtp, 1e-6) << threads;
    EXPECT_NEAR(levelling_gain_db(-16, *targeted), levelling_gain_db(-16, *exact), 1e-9) << threads;
  }
}

// ReplayGain in the LAME header and as ID3v2 frames: the measure is of the
// samples alone.
TEST_F(LoudnessMeterTest, ReplayGainTagsChangeNothing) {
  const auto plain = measure_file(song("plain.mp3", testing::tones(3, 0.05)));
  const char* const tags =
      "--replaygain-accurate --add-id3v2 --tv 'TXXX=REPLAYGAIN_TRACK_GAIN=+20.00 dB' "
      "--tv 'TXXX=REPLAYGAIN_TRACK_PEAK=0.05'";
  const auto tagged = measure_file(song("tagged.mp3", testing::tones(3, 0.05, 2, 1000, tags)));
  ASSERT_TRUE(plain && tagged);
  EXPECT_NEAR(tagged->integrated_lufs, plain->integrated_lufs, 0.01);
  EXPECT_NEAR(tagged->true_peak_dbtp, plain->true_peak_dbtp, 0.01);
}

}  // namespace
}  // namespace cuedeck::player
