// The real `mp3` at a private sound server with a folder already in the
// relay's place: the relay is used there only when that folder is the
// user's alone; otherwise the player says so once, leaves the folder as it
// found it, and plays through a relay in the fallback under its home
// folder, which the next player reaches too; with the fallback refused as
// well, it plays on the device itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "support/service_drive.h"
#include "support/audio/sound_server.h"
#include "support/tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kStranger = 65534;  // an unused uid

std::size_t entries_in(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

std::string text_of(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

enum class Relay { in_place, in_fallback, none };

struct Case {
  const char* what;
  std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
  Relay relay;
  // Made in the home folder too, to refuse the fallback.
  std::function<void(const fs::path& home)> make_in_home = [](const fs::path&) {};
};

void make_folder(const fs::path& place, mode_t mode, uid_t owner) {
  ASSERT_EQ(::mkdir(place.c_str(), 0700), 0);
  if (owner != ::geteuid()) {
    ASSERT_EQ(::chown(place.c_str(), owner, owner), 0);
  }
  ASSERT_EQ(::chmod(place.c_str(), mode), 0);
}

TEST(RelayFolderPlayer, ARelayOnlyInAFolderOfTheUsersAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
  const Case cases[] = {
      {"a folder of ours, mode 0700", [](auto& place, auto&) { make_folder(place, 0700, ::geteuid()); },
       Relay::in_place},
      {"another user's folder, mode 0777", [](auto& place, auto&) { make_folder(place, 0777, kStranger); },
       Relay::in_fallback},
      {"a folder of ours, mode 0777", [](auto& place, auto&) { make_folder(place, 0777, ::geteuid()); },
       Relay::in_fallback},
      {"a symbolic link to another folder",
       [](auto& place, auto& elsewhere) { fs::create_directory_symlink(elsewhere, place); }, Relay::in_fallback},
      {"a regular file", [](auto& place, auto&) { std::ofstream(place) << "x"; }, Relay::in_fallback},
      {"another user's folder, and another user's .cache in the home folder",
       [](auto& place, auto&) { make_folder(place, 0777, kStranger); }, Relay::none,
       [](const fs::path& home) { make_folder(home / ".cache", 0777, kStranger); }},
  };
  for (const Case& c : cases) {
    // The drive, whose root is the players' HOME, outlives the sound
    // server, which ends the relays in the fallback too.
    ServiceDrive drive;
    SoundServer sound;
    ASSERT_EQ(sound.problem(), "");
    const fs::path song = drive.root() / "song.mp3";
    ASSERT_TRUE(make_tone_song(song, "0.5", 440));
    const fs::path place = sound.runtime_folder() / "cuedeck";
    const fs::path fallback = drive.root() / ".cache" / "cuedeck";
    sound.watch_relay_folder(fallback);
    const fs::path elsewhere = drive.root() / "elsewhere";
    fs::create_directory(elsewhere);
    c.make(place, elsewhere);
    c.make_in_home(drive.root());

    // Kept open across the exec, as the service hands its journal on.
    const fs::path journal = drive.root() / "journal.txt";
    const UniqueFd journal_fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(journal_fd.valid());
    std::vector<std::string> environment = {"CUEDECK_DRIVE_C=" + drive.root().string(), "PATH=/usr/bin:/bin",
                                            "HOME=" + drive.root().string(),
                                            "CUEDECK_JOURNAL_FD=" + std::to_string(journal_fd.get())};
    for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
    // Two songs one after the other, as the service plays them: the second
    // player finds the relay that the first one started.
    std::vector<pid_t> relays[2];
    for (auto& seen : relays) {
      Program mp3({ServiceDrive::bin("mp3"), song.string()}, environment);
      ASSERT_EQ(mp3.wait(20s), 0) << c.what;
      seen = sound.relay_pids();
    }

    EXPECT_EQ(relays[0].size(), c.relay == Relay::none ? 0u : 1u) << c.what;
    EXPECT_EQ(relays[1], relays[0]) << c.what << ": the second player started a relay of its own";
    const std::vector<std::string> said = lines_of(text_of(journal));
    if (c.relay == Relay::in_place) {
      EXPECT_EQ(said, std::vector<std::string>{}) << c.what;
      EXPECT_FALSE(fs::exists(fallback)) << c.what;
      continue;
    }
    // One line from each player and no other: no "playing silently", so
    // the sound reached the device.
    ASSERT_EQ(said.size(), 2u) << c.what << ": " << text_of(journal);
    EXPECT_EQ(said[1], said[0]);
    if (c.relay == Relay::in_fallback) {
      EXPECT_TRUE(said[0].starts_with("mp3: audio relay in " + fallback.string() + " instead of " + place.string() +
                                      ", which "))
          << said[0];
      bool socket_in_fallback = false;
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(fallback, error)) {
        socket_in_fallback = socket_in_fallback || (entry.path().extension() == ".sock" && entry.is_socket());
      }
      EXPECT_TRUE(socket_in_fallback) << c.what;
    } else {
      EXPECT_TRUE(said[0].starts_with("mp3: no audio relay: " + place.string() + " ")) << said[0];
      EXPECT_NE(said[0].find("; nor in the fallback: " + (drive.root() / ".cache").string() + " is another user's"),
                std::string::npos)
          << said[0];
      EXPECT_EQ(entries_in(drive.root() / ".cache"), 0u) << c.what;
    }
    EXPECT_EQ(entries_in(elsewhere), 0u) << c.what;
    if (fs::is_directory(fs::symlink_status(place))) {
      EXPECT_EQ(entries_in(place), 0u) << c.what;
    }
    ::chmod(place.c_str(), 0700);
  }
}

}  // namespace
}  // namespace cuedeck::testing
