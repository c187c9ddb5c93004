// The whole service with the real `mp3` on the default output, a private
// sound server's: the intro and the songs are heard whole, in order, one at
// a time, and each follows the one before within 20 ms, songs shorter than
// the device's buffer and the first song after the relay's start included;
// and so they are when another user holds the relay's folder, the players'
// relay then living in the user's fallback folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>
#include <thread>

#include "player/relay/server.h"
#include "support/service_drive.h"
#include "support/audio/sound_server.h"
#include "support/program_in_terminal.h"
#include "support/audio/tone_recording.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr long kRate = 44100;
constexpr long kGapLimit = kRate * 20 / 1000;

constexpr uid_t kStranger = 65534;  // an unused uid

// A tone song: its length as the fixture script takes it, and its pitch.
struct Tone {
  const char* seconds;
  int frequency;
};

// The intro and the songs waiting in the upload folder when the service starts.
struct Playlist {
  const char* name;
  Tone intro;
  std::vector<Tone> songs;
};

const Playlist kSecondSongs = {"SecondSongs", {"1", 300}, {{"1", 400}, {"1", 500}, {"1", 600}, {"1", 700}, {"1", 800}}};
// A short intro, with songs shorter than the device's buffer among those
// after it: the first song follows a relay that has only just started.
const Playlist kShortSongs = {"ShortSongs", {"0.5", 300}, {{"0.3", 400}, {"1", 500}, {"0.45", 600}, {"0.7", 700}}};

void PrintTo(const Playlist& playlist, std::ostream* out) { *out << playlist.name; }

long frames_of(const Tone& tone) { return std::lround(std::stod(tone.seconds) * kRate); }

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

// The playlist, played by the real service on `drive` at `sound`, as heard
// there; the service's journal goes to `journal_fd`.
ToneReport heard_from_service(SoundServer& sound, ServiceDrive& drive, int journal_fd, const Playlist& playlist) {
  ToneReport failed;
  failed.faults.push_back("the songs could not be made");
  const Tone& intro = playlist.intro;
  if (!make_tone_song(drive.service() / "intro.dat", intro.seconds, intro.frequency)) return failed;
  // Made aside and renamed in, one by one, so they queue in this order.
  for (size_t i = 0; i < playlist.songs.size(); ++i) {
    const Tone& song = playlist.songs[i];
    const auto made = drive.root() / ("song" + std::to_string(i + 1) + ".mp3");
    if (!make_tone_song(made, song.seconds, song.frequency)) return failed;
    fs::rename(made, drive.upload() / made.filename());
  }

  std::vector<std::string> environment;
  for (const std::string& entry : drive.environment(true)) {
    if (!entry.starts_with("CUEDECK_AUDIO=")) environment.push_back(entry);
  }
  for (const std::string& entry : sound.client_environment()) environment.push_back(entry);

  sound.start_recording();
  ProgramInTerminal term(ServiceDrive::bin("cuedeck"), environment, drive.root().string(), journal_fd);
  if (!term.wait_for_text(8, "Press Q to terminate", 60s)) {
    ADD_FAILURE() << term.output();
    failed.faults = {"the service did not reach its idle screen"};
    return failed;
  }
  term.type("q");
  EXPECT_EQ(term.wait_exit(10s), 0);
  // A player returns up to the relay's tail before its song's end, which
  // the relay plays out after the service has gone: the last song is whole
  // only once that has been heard.
  std::this_thread::sleep_for(player::relay::ServerTimes{}.tail + 450ms);
  const std::string recording = sound.stop_recording();
  if (const char* keep = std::getenv("CUEDECK_KEEP_RECORDING")) drive.write(keep, recording);

  std::vector<ExpectedTone> expected = {{static_cast<double>(intro.frequency), frames_of(intro)}};
  for (const Tone& song : playlist.songs) expected.push_back({static_cast<double>(song.frequency), frames_of(song)});
  // A tone's edges are placed to within half a period of the lowest tone;
  // the recorder may miss the first milliseconds of the server's first
  // stream, which are the intro's.
  return read_tones(left_channel(recording), expected, 200, kRate / 20);
}

void expect_no_gap(const ToneReport& report, const Playlist& playlist) {
  EXPECT_EQ(report.faults, std::vector<std::string>{});
  ASSERT_EQ(report.gaps.size(), playlist.songs.size());
  EXPECT_EQ(gaps_over(report.gaps, kGapLimit, kRate), std::vector<std::string>{});
  std::cout << "silences between songs as heard: " << gaps_in_ms(report.gaps, kRate) << '\n';
}

class GaplessService : public ::testing::TestWithParam<Playlist> {};

TEST_P(GaplessService, SongsFollowEachOtherWithoutAGap) {
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  ServiceDrive drive;
  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  expect_no_gap(heard_from_service(sound, drive, journal_fd.get(), GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Playlists, GaplessService, ::testing::Values(kSecondSongs, kShortSongs),
                         [](const ::testing::TestParamInfo<Playlist>& info) { return std::string(info.param.name); });

// Another user made the relay's folder first (as anyone can in /tmp): the
// players still reach one relay, in the user's fallback folder under the
// home folder, each says so in one journal line, nothing is put into the
// refused folder, and the songs are heard within the same bound as above.
TEST(GaplessServiceFallback, SongsFollowEachOtherWithoutAGapWhenAnotherUserHoldsTheRelayFolder) {
  // The drive, and with it the home folder, outlives the sound server,
  // whose end ends the relays it knows of.
  ServiceDrive drive;
  SoundServer sound;
  ASSERT_EQ(sound.problem(), "");
  const fs::path home = drive.root().parent_path();  // the drive's HOME
  const fs::path refused = sound.runtime_folder() / "cuedeck";
  const fs::path fallback = home / ".cache" / "cuedeck";
  ASSERT_EQ(::mkdir(refused.c_str(), 0700), 0);
  // Root makes it another user's; anyone else a folder of their own that
  // anyone may write, which is refused the same way.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(refused.c_str(), kStranger, kStranger), 0);
  }
  ASSERT_EQ(::chmod(refused.c_str(), 0777), 0);
  sound.watch_relay_folder(fallback);

  const UniqueFd journal_fd = drive.open_journal();
  ASSERT_TRUE(journal_fd.valid());
  expect_no_gap(heard_from_service(sound, drive, journal_fd.get(), kSecondSongs), kSecondSongs);

  // The relay the players shared is still listening, idle, in the fallback.
  EXPECT_EQ(sound.relay_pids().size(), 1u);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(fallback)));
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_EQ(entries_in(refused), 0u);

  // One line from each of the six players (the intro's and five songs'),
  // naming the folder used and the one refused.
  const std::string journal = drive.read(drive.journal());
  const std::string line = "mp3: audio relay in " + fallback.string() + " instead of " + refused.string() + ", which ";
  std::istringstream lines(journal);
  std::size_t said = 0;
  for (std::string text; std::getline(lines, text);) {
    if (text.starts_with("mp3: ")) {
      EXPECT_TRUE(text.starts_with(line)) << text;
      ++said;
    }
  }
  EXPECT_EQ(said, 1 + kSecondSongs.songs.size()) << journal;
}

}  // namespace
}  // namespace cuedeck::testing
