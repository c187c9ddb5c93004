// The whole service with the real `mp3` on ALSA alone, as the installed unit
// plays (CUEDECK_AUDIO=alsa), with no sound server and no sound card: a
// private ALSA configuration whose default PCM writes what it is given into
// a raw file. Every song is in that file whole, in order and alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/service_drive.h"
#include "support/program_in_terminal.h"
#include "support/temp_folder.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;

constexpr long kRate = 44100;
// libmpg123 cuts each song to its exact length from the encoder's gapless
// tag; one MPEG frame either way still counts as the whole song.
constexpr long kMpegFrame = 1152;

// The only configuration alsa-lib reads (ALSA_CONFIG_PATH replaces
// /usr/share/alsa/alsa.conf and with it every file that one loads, among
// them the hook that makes a running PulseAudio the default): the default
// PCM converts to 16-bit stereo at 44.1 kHz and records into `file`, and the
// null PCM behind it takes the samples as fast as they come. The file PCM
// starts its file afresh on every open, so a whole run in the file also
// shows that the device was opened once.
std::string alsa_configuration(const std::filesystem::path& file) {
  return "pcm.!default {\n"
         "  type plug\n"
         "  slave { pcm \"recorder\" format S16_LE channels 2 rate 44100 }\n"
         "}\n"
         "pcm.recorder {\n"
         "  type file\n"
         "  slave.pcm \"nowhere\"\n"
         "  file \"" + file.string() + "\"\n"
         "  format \"raw\"\n"
         "}\n"
         "pcm.nowhere { type null }\n";
}

// A folder of the test's own (mode 0700: the relay's runtime folder must be
// the user's alone) for the configuration, the recording and the relay.
class AlsaPlace {
 public:
  AlsaPlace() = default;
  AlsaPlace(const AlsaPlace&) = delete;
  AlsaPlace& operator=(const AlsaPlace&) = delete;

  std::filesystem::path configuration() const { return root_ / "asound.conf"; }
  std::filesystem::path recording() const { return root_ / "heard.raw"; }
  const std::filesystem::path& runtime() const { return root_; }

  // Whether an audio relay still listens in the runtime folder. A relay
  // plays out and closes its device before it removes its socket, so once
  // none is left, the recording is complete. (Connecting to ask would count
  // as a player and keep it running.)
  bool relay_listening() const {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "cuedeck", error)) {
      if (entry.path().extension() == ".sock") return true;
    }
    return false;
  }

 private:
  TempFolder folder_{"cuedeck-alsa"};
  std::filesystem::path root_ = folder_.path();
};

struct Song {
  int frequency;
  const char* seconds;
  long frames;
};

TEST(AlsaService, SongsAreHeardWholeInOrderThroughAlsaWithoutASoundServer) {
  AlsaPlace alsa;
  ServiceDrive drive;
  drive.write(alsa.configuration(), alsa_configuration(alsa.recording()));

  // Lengths that differ, so that a song cut short, played twice or swapped
  // for another cannot pass for the expected one.
  const Song intro = {300, "0.5", kRate / 2};
  const std::vector<Song> songs = {
      {400, "1", kRate}, {500, "0.5", kRate / 2}, {600, "1.5", kRate * 3 / 2}, {700, "0.7", kRate * 7 / 10},
      {800, "1", kRate},
  };
  ASSERT_TRUE(make_tone_song(drive.service() / "intro.dat", intro.seconds, intro.frequency));
  // Made aside and renamed in, one by one, so they queue in this order.
  for (size_t i = 0; i < songs.size(); ++i) {
    const auto made = drive.root() / ("song" + std::to_string(i + 1) + ".mp3");
    ASSERT_TRUE(make_tone_song(made, songs[i].seconds, songs[i].frequency));
    std::filesystem::rename(made, drive.upload() / made.filename());
  }

  // The environment is built from nothing, so no PULSE_*, PIPEWIRE_* or
  // JACK_* setting and no session's runtime folder reaches the players.
  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  environment.push_back("CUEDECK_AUDIO=alsa");
  environment.push_back("ALSA_CONFIG_PATH=" + alsa.configuration().string());
  environment.push_back("XDG_RUNTIME_DIR=" + alsa.runtime().string());

  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd.get());
  ASSERT_TRUE(term.wait_for_text(8, "Press Q to terminate", 90s)) << term.output();
  term.type("q");
  ASSERT_EQ(term.wait_exit(10s), 0);
  // The relay keeps the device open for a few idle seconds after the last
  // song, and writes the last of it when it closes.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (alsa.relay_listening() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(alsa.relay_listening()) << "the audio relay did not end";

  const std::string journal = drive.read(drive.journal());
  EXPECT_EQ(journal.find("mp3: playing silently"), std::string::npos) << journal;
  const std::string recording = drive.read(alsa.recording());
  // Nothing there: the sound went elsewhere (a sound server, or nowhere).
  ASSERT_FALSE(recording.empty()) << "ALSA's default PCM received nothing\n" << journal;
  if (const char* keep = std::getenv("CUEDECK_KEEP_RECORDING")) drive.write(keep, recording);

  std::vector<ExpectedTone> expected = {{static_cast<double>(intro.frequency), intro.frames}};
  long total = intro.frames;
  for (const Song& song : songs) {
    expected.push_back({static_cast<double>(song.frequency), song.frames});
    total += song.frames;
  }
  // Nothing of a file is ever lost on the way, so the start of a song is
  // allowed no more than its end.
  const ToneReport report = read_tones(left_channel(recording), expected, kMpegFrame, 0);
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  // One device open for the whole run: the songs follow each other in the
  // file with no silence and nothing else between them.
  ASSERT_EQ(report.gaps.size(), songs.size());
  EXPECT_EQ(gaps_over(report.gaps, kMpegFrame), std::vector<std::string>{});
  const long frames = static_cast<long>(recording.size() / 4);
  EXPECT_NEAR(frames, total, kMpegFrame * static_cast<long>(expected.size()))
      << "the recording holds " << frames << " frames, the songs " << total;
}

}  // namespace
}  // namespace cuedeck::testing
