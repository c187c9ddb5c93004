// A skip as heard at a private sound server: the real service plays a long
// song through the real `mp3` and its relay, the song is skipped from beside
// the service, and the next song follows it with no silence between them.
// Prints how long after the request the next song was first heard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dos/service_control.h"
#include "support/audio/sound_server.h"
#include "support/program_in_terminal.h"
#include "support/service_drive.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long kRate = 44100;
constexpr long kGapLimit = kRate * 20 / 1000;

std::string in_ms(double samples) { return std::to_string(std::lround(samples * 1000.0 / kRate)) + " ms"; }

long long ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

TEST(SkipHeard, TheNextSongFollowsASkipWithoutAGap) {
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  ASSERT_TRUE(make_tone_song(drive.service() / "intro.dat", "0.5", 300));
  // Made aside and renamed in, so they queue in this order.
  const std::vector<std::pair<std::string, int>> songs = {{"20", 400}, {"1", 500}};
  for (size_t i = 0; i < songs.size(); ++i) {
    const fs::path made = drive.root() / ("song" + std::to_string(i + 1) + ".mp3");
    ASSERT_TRUE(make_tone_song(made, songs[i].first, songs[i].second));
    fs::rename(made, drive.upload() / made.filename());
  }
  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
  const UniqueFd journal_fd = drive.open_journal();

  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd.get());
  // A second of the long song heard, its player listening for skips.
  const long before_song = sound.recorded_frames();
  ASSERT_TRUE(term.wait_until(
      [&] {
        return fs::is_socket(drive.playing() / dos::kSkipSocketName) &&
               sound.recorded_frames() > before_song + 2 * kRate;
      },
      60s))
      << term.output();
  const auto song = dos::playing_song(drive.root());
  ASSERT_TRUE(song);
  const Clock::time_point asked = Clock::now();
  std::string error;
  ASSERT_TRUE(dos::request_skip(drive.root(), *song, &error)) << error;

  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 60s)) << term.output();
  term.type("q");
  EXPECT_EQ(term.wait_exit(10s), 0);
  // The relay plays out the last song's tail after the service has gone.
  const long at_end = sound.recorded_frames();
  ASSERT_TRUE(term.wait_until([&] { return sound.recorded_frames() > at_end + kRate; }, 10s));
  const std::string recording = sound.stop_recording();

  const std::vector<ExpectedTone> expected = {{300, kRate / 2}, {400, 20 * kRate}, {500, kRate}};
  const ToneReport report = read_tones(left_channel(recording), expected, 200, kRate / 20);
  ASSERT_EQ(report.heard.size(), 3u) << ::testing::PrintToString(report.faults);
  // Only the skipped song is short of its length.
  ASSERT_EQ(report.faults.size(), 1u) << ::testing::PrintToString(report.faults);
  EXPECT_TRUE(report.faults[0].starts_with("tone 1 lasted ")) << report.faults[0];
  ASSERT_EQ(report.gaps.size(), 2u);
  EXPECT_LE(report.gaps[1], kGapLimit) << "silence of " << in_ms(report.gaps[1]);
  const long long first_sound = ms_between(asked, sound.arrival_of(report.heard[2].first));
  std::cout << "skip to the next song's first sound: " << first_sound << " ms (as the recorder got it); "
            << "silence between them: " << in_ms(report.gaps[1]) << '\n';
  EXPECT_NE(drive.read(drive.journal()).find("skipped on request after "), std::string::npos);
}

}  // namespace
}  // namespace cuedeck::testing
