// The real `mp3` through the audio relay at a private sound server: when it
// returns, how a stop sounds, two players at once, a relay that dies, and
// the relay after the service that started its players has stopped.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "player/relay/server.h"
#include "support/service_drive.h"
#include "support/audio/sound_server.h"
#include "support/program_in_terminal.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

constexpr long kRate = 44100;
// A player returns with this much of its song still to be heard at most
// (the relay's tail), which the relay then plays out.
constexpr auto kTail = player::relay::ServerTimes{}.tail;
// Long enough after a player's return for its song to have been heard whole.
constexpr auto kPlayedOut = kTail + 250ms;

class RelayPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sound.problem(), "");
    for (int frequency : {400, 500, 600}) {
      const auto song = drive.root() / (std::to_string(frequency) + ".mp3");
      ASSERT_TRUE(make_tone_song(song, frequency == 400 ? "1" : "3", frequency));
    }
    environment = {"CUEDECK_DRIVE_C=" + drive.root().string(), "PATH=/usr/bin:/bin", "HOME=" + drive.root().string()};
    for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
  }

  Program player(int frequency) {
    return Program({ServiceDrive::bin("mp3"), (drive.root() / (std::to_string(frequency) + ".mp3")).string()},
                   environment);
  }

  // Tones heard in the recording so far, of these frequencies.
  ToneReport heard(const std::vector<ExpectedTone>& tones) {
    return read_tones(left_channel(sound.stop_recording()), tones, 200, kRate / 20);
  }

  SoundServer sound;
  ServiceDrive drive;
  std::vector<std::string> environment;
};

// The player returns only once its song has been heard, all but the tail
// at most; and what it leaves is then heard whole.
TEST_F(RelayPlayer, ReturnsWhenItsSongHasBeenHeard) {
  sound.start_recording();
  const long before = sound.recorded_frames();
  Program mp3 = player(400);
  ASSERT_EQ(mp3.wait(20s), 0);
  const long at_return = sound.recorded_frames() - before;
  std::this_thread::sleep_for(kPlayedOut);
  const ToneReport report = heard({{400, kRate}});
  ASSERT_EQ(report.faults, std::vector<std::string>{});
  // Samples reach the recorder a little after they are heard, so this
  // count errs towards too few.
  const long tail_frames = kRate * kTail.count() / 1000;
  EXPECT_GE(at_return, report.heard[0].last - tail_frames - kRate / 20) << "the player returned before its song was heard";
}

// A stop signal silences the song at once; the next player's song plays whole.
TEST_F(RelayPlayer, StopSignalSilencesItsSongAtOnce) {
  sound.start_recording();
  Program mp3 = player(500);
  while (sound.recorded_frames() < kRate) std::this_thread::sleep_for(5ms);
  const long at_stop = sound.recorded_frames();
  mp3.signal(SIGTERM);
  ASSERT_EQ(mp3.wait(5s), 128 + SIGTERM);
  Program next = player(400);
  ASSERT_EQ(next.wait(20s), 0);
  std::this_thread::sleep_for(kPlayedOut);
  const ToneReport report = heard({{500, 3 * kRate}, {400, kRate}});
  ASSERT_GE(report.heard.size(), 2u);
  EXPECT_LE(report.heard[0].last, at_stop + kRate / 5) << "the stopped song went on";
  // After the drop the server restarts the relay's stream, whose first
  // milliseconds the recorder may miss, as it may the intro's.
  EXPECT_GE(report.heard[1].length(), kRate - kRate / 20) << "the song after the stop";
  EXPECT_LE(report.heard[1].length(), kRate + 200) << "the song after the stop";
}

// Started together, two players are heard one after the other, never mixed.
TEST_F(RelayPlayer, TwoPlayersAreNeverMixed) {
  sound.start_recording();
  Program first = player(500);
  std::this_thread::sleep_for(300ms);
  Program second = player(400);
  ASSERT_EQ(first.wait(20s), 0);
  ASSERT_EQ(second.wait(20s), 0);
  std::this_thread::sleep_for(kPlayedOut);
  const ToneReport report = heard({{500, 3 * kRate}, {400, kRate}});
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  EXPECT_EQ(report.gaps, std::vector<long>{0});
}

// A relay killed mid-song costs that song what it held, no more: the
// player goes on on the device itself, and the next player starts a new
// relay and is heard whole.
TEST_F(RelayPlayer, RelayKilledMidSong) {
  sound.start_recording();
  Program mp3 = player(600);
  while (sound.recorded_frames() < kRate) std::this_thread::sleep_for(5ms);
  const std::vector<pid_t> relays = sound.relay_pids();
  ASSERT_EQ(relays.size(), 1u);
  ::kill(relays[0], SIGKILL);
  ASSERT_EQ(mp3.wait(20s), 0);
  Program next = player(400);
  ASSERT_EQ(next.wait(20s), 0);
  std::this_thread::sleep_for(kPlayedOut);
  const std::string recording = sound.stop_recording();
  const ToneReport report = read_tones(left_channel(recording), {{600, 3 * kRate}, {600, 3 * kRate}, {400, kRate}},
                                       kRate, kRate / 20);
  // The song resumes after the loss, and the next one is whole.
  long six_hundred = 0;
  for (const HeardTone& h : report.heard) {
    if (h.index <= 1) six_hundred += h.length();
  }
  EXPECT_GE(six_hundred, 2 * kRate) << "the killed relay took more than its buffer";
  ASSERT_FALSE(report.heard.empty());
  EXPECT_EQ(report.heard.back().index, 2);
  // Through a new relay's new stream, whose first milliseconds the
  // recorder may miss, as it may the intro's.
  EXPECT_GE(report.heard.back().length(), kRate - kRate / 20);
  EXPECT_LE(report.heard.back().length(), kRate + 200);
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A process still running: not gone, and not a zombie its new parent has
// yet to reap.
bool running(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto state = text.rfind(") ");
  return state != std::string::npos && state + 2 < text.size() && text[state + 2] != 'Z';
}

pid_t parent_of(pid_t pid) {
  const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto state = text.rfind(") ");
  return state == std::string::npos ? -1 : std::atoi(text.c_str() + state + 4);
}

// The relay is no child of the service's nor of a player's: a process of
// its own in a session of its own. Stopping the service (its main process,
// as a SIGTERM from outside) leaves it; with no player left it ends by
// itself once idle (5 s). Under the systemd unit the stop also reaches it,
// through the unit's control group.
TEST_F(RelayPlayer, OutlivesAStoppedServiceAndEndsOnItsIdleTimer) {
  ASSERT_TRUE(make_tone_song(drive.service() / "intro.dat", "1", 300));
  ASSERT_TRUE(make_tone_song(drive.upload() / "song.mp3", "20", 500));
  std::vector<std::string> service_environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) service_environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) service_environment.push_back(entry);
  sound.start_recording();
  ProgramInTerminal service(ServiceDrive::bin("cuedeck"), service_environment, drive.root().string());
  // Into the song after the intro, through one relay.
  service.wait_until([&] { return sound.recorded_frames() >= 2 * kRate && sound.relay_pids().size() == 1; }, 60s);
  const std::vector<pid_t> relays = sound.relay_pids();
  ASSERT_EQ(relays.size(), 1u) << service.output();
  const pid_t relay = relays[0];
  EXPECT_EQ(::getsid(relay), relay) << "a session of its own";
  EXPECT_NE(parent_of(relay), service.pid());
  // A fresh image, not a fork of a player that may hold another thread's locks.
  EXPECT_EQ(read_text("/proc/" + std::to_string(relay) + "/cmdline"), std::string("mp3\0--relay\0", 12));

  ::kill(service.pid(), SIGTERM);
  ASSERT_NE(service.wait_exit(20s), -1);
  EXPECT_TRUE(running(relay)) << "the service's stop left the relay";
  const auto idle_end = std::chrono::steady_clock::now() + 5s + 10s;  // its idle time, and room to spare
  while (running(relay) && std::chrono::steady_clock::now() < idle_end) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(running(relay)) << "the relay did not end by itself once idle";
  EXPECT_TRUE(sound.relay_pids().empty());
}

}  // namespace
}  // namespace cuedeck::testing
