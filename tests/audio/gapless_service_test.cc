// The whole service with the real `mp3` on the default output, a private
// sound server's: the intro and the songs are heard whole, in order, one at
// a time, and each follows the one before within 20 ms.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "service_drive.h"
#include "sound_server.h"
#include "support/program_in_terminal.h"
#include "tone_recording.h"
#include "tone_songs.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

constexpr long kRate = 44100;
constexpr long kGapLimit = kRate * 20 / 1000;
// Sanitized, each of the service's commands between two songs takes 10 to
// 20 ms to start instead of under one, and together they outlast the tail
// that a player may leave to the relay (100 ms at most): there the songs
// are still checked whole, in order and one at a time, but not the limit.
#ifdef CUEDECK_SANITIZED
constexpr bool kCheckGaps = false;
#else
constexpr bool kCheckGaps = true;
#endif

TEST(GaplessService, SongsFollowEachOtherWithoutAGap) {
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  const std::vector<int> songs = {400, 500, 600, 700, 800};
  ASSERT_TRUE(make_tone_song(drive.service() / "intro.dat", "1", 300));
  // Made aside and renamed in, one by one, so they queue in this order.
  for (size_t i = 0; i < songs.size(); ++i) {
    const auto made = drive.root() / ("song" + std::to_string(i + 1) + ".mp3");
    ASSERT_TRUE(make_tone_song(made, "1", songs[i]));
    std::filesystem::rename(made, drive.upload() / made.filename());
  }

  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);

  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string());
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  ASSERT_EQ(term.wait_exit(10s), 0);
  // A player may return up to 100 ms before its song's end, leaving the tail
  // to the relay, which plays it out after the service has gone: the last
  // song is whole only once that has been heard.
  std::this_thread::sleep_for(500ms);
  const std::string recording = sound.stop_recording();
  if (const char* keep = std::getenv("CUEDECK_KEEP_RECORDING")) drive.write(keep, recording);

  std::vector<ExpectedTone> expected = {{300, kRate}};
  for (int frequency : songs) expected.push_back({static_cast<double>(frequency), kRate});
  // A tone's edges are placed to within half a period of the lowest tone;
  // the recorder may miss the first milliseconds of the server's first
  // stream, which are the intro's.
  const ToneReport report = read_tones(left_channel(recording), expected, 200, kRate / 20);
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  ASSERT_EQ(report.gaps.size(), songs.size());
  for (size_t i = 0; kCheckGaps && i < report.gaps.size(); ++i) {
    EXPECT_LE(report.gaps[i], kGapLimit) << "silence of " << report.gaps[i] << " samples before song " << i + 1;
  }
}

}  // namespace
}  // namespace cuedeck::testing
