// The silences between songs as heard at a private sound server: the real
// service plays an intro and eleven 1 s tones through the real `mp3`, and
// the median and largest of the eleven gaps are printed next to the time
// one `mp3` takes from its start to its first sound. An optional argument
// names another folder of built programs, to compare builds.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "support/program_run.h"
#include "support/service_drive.h"
#include "support/audio/sound_server.h"
#include "support/program_in_terminal.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

using namespace cuedeck::testing;
using namespace std::chrono_literals;

namespace {

constexpr long kRate = 44100;

double ms(long samples) { return static_cast<double>(samples) * 1000.0 / kRate; }

// Time from the player's start to its first sound, twice: with no relay
// running (the player starts one), then with the relay it left.
void startup_times(SoundServer& sound, ServiceDrive& drive) {
  const auto song = drive.root() / "startup.mp3";
  if (!make_tone_song(song, "0.5", 440)) return;
  std::vector<std::string> env = {"CUEDECK_DRIVE_C=" + drive.root().string(), "PATH=/usr/bin:/bin",
                                  "HOME=" + drive.root().string()};
  for (const auto& e : sound.client_environment()) env.push_back(e);
  sound.end_relays();
  // One recording for both runs: the recorder's own start would blur them.
  sound.start_recording();
  std::vector<long> starts;
  std::vector<std::chrono::steady_clock::time_point> spawned;
  for (int run = 0; run < 2; ++run) {
    starts.push_back(sound.recorded_frames());
    spawned.push_back(std::chrono::steady_clock::now());
    Program mp3({ServiceDrive::bin("mp3"), song.string()}, env);
    mp3.wait(20s);
    std::this_thread::sleep_for(300ms);
  }
  const auto samples = left_channel(sound.stop_recording());
  const char* labels[] = {"no relay running yet", "relay running"};
  // Timed by when the recorder delivered the first sound, not by where it
  // lies in the recording: the server may place a stream's new audio
  // before the point the recording had reached.
  for (size_t run = 0; run < starts.size(); ++run) {
    for (size_t i = static_cast<size_t>(starts[run]); i < samples.size(); ++i) {
      if (std::abs(static_cast<int>(samples[i])) >= 1000) {
        const auto took = sound.arrival_of(static_cast<long>(i)) - spawned[run];
        std::printf("  one mp3 from its start to its first sound at the recorder (%s): %.1f ms\n", labels[run],
                    std::chrono::duration<double, std::milli>(took).count());
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = cuedeck::testing::bench_programs_folder(argc, argv, CUEDECK_BIN_DIR).string();
  std::printf("Song-to-song gaps at a PulseAudio null sink (%s)\n", bin.c_str());
  SoundServer sound;
  if (!sound.problem().empty()) {
    std::printf("  skipped: %s\n", sound.problem().c_str());
    return 0;
  }
  ServiceDrive drive;
  std::vector<ExpectedTone> expected = {{300, kRate}};
  make_tone_song(drive.service() / "intro.dat", "1", 300);
  for (int i = 0; i < 11; ++i) {
    const int frequency = 400 + 100 * i;
    const auto made = drive.root() / ("song" + std::to_string(10 + i) + ".mp3");
    make_tone_song(made, "1", frequency);
    std::filesystem::rename(made, drive.upload() / made.filename());
    expected.push_back({static_cast<double>(frequency), kRate});
  }
  std::vector<std::string> env;
  for (const auto& e : drive.environment(true)) {
    if (!e.starts_with("CUEDECK_AUDIO=")) env.push_back(e);
  }
  for (const auto& e : sound.client_environment()) env.push_back(e);

  sound.start_recording();
  {
    ProgramInTerminal term(ServiceDrive::bin("cuedeck"), env, drive.root().string());
    if (!term.wait_for_text(8, "Press Q to terminate", 120s)) {
      std::printf("  the service did not reach its idle screen\n");
      return 1;
    }
    term.type("q");
    term.wait_exit(10s);
  }
  // The relay plays out the last song's tail (up to 250 ms) after the
  // service has gone: recording stops only once that has been heard.
  std::this_thread::sleep_for(700ms);
  const ToneReport report = read_tones(left_channel(sound.stop_recording()), expected, 200, kRate / 20);
  for (const auto& fault : report.faults) std::printf("  fault: %s\n", fault.c_str());
  if (report.gaps.empty()) return 1;
  std::vector<long> gaps = report.gaps;
  std::sort(gaps.begin(), gaps.end());
  std::printf("  gaps over %zu transitions (intro to first song included): median %.1f ms, largest %.1f ms\n",
              gaps.size(), ms(gaps[gaps.size() / 2]), ms(gaps.back()));
  std::printf("  each: %s\n", gaps_in_ms(report.gaps, kRate).c_str());
  startup_times(sound, drive);
  return 0;
}
