// The real `mp3` at a private sound server with a folder already in the
// relay's place: the relay is used only when that folder is the user's
// alone; otherwise the player says so once, plays on the device itself and
// leaves the folder as it found it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "service_drive.h"
#include "sound_server.h"
#include "tone_songs.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kStranger = 65534;  // an unused uid

fs::path runtime_folder(const SoundServer& sound) {
  for (const std::string& entry : sound.client_environment()) {
    if (entry.starts_with("XDG_RUNTIME_DIR=")) return entry.substr(16);
  }
  return {};
}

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

struct Case {
  const char* what;
  std::function<void(const fs::path& place, const fs::path& elsewhere)> make;
  bool relayed;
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
      {"a folder of ours, mode 0700", [](auto& place, auto&) { make_folder(place, 0700, ::geteuid()); }, true},
      {"another user's folder, mode 0777", [](auto& place, auto&) { make_folder(place, 0777, kStranger); }, false},
      {"a folder of ours, mode 0777", [](auto& place, auto&) { make_folder(place, 0777, ::geteuid()); }, false},
      {"a symbolic link to another folder",
       [](auto& place, auto& elsewhere) { fs::create_directory_symlink(elsewhere, place); }, false},
      {"a regular file", [](auto& place, auto&) { std::ofstream(place) << "x"; }, false},
  };
  for (const Case& c : cases) {
    SoundServer sound;
    ASSERT_EQ(sound.problem(), "");
    ServiceDrive drive;
    const fs::path song = drive.root() / "song.mp3";
    ASSERT_TRUE(make_tone_song(song, "1", 440));
    const fs::path place = runtime_folder(sound) / "cuedeck";
    const fs::path elsewhere = drive.root() / "elsewhere";
    fs::create_directory(elsewhere);
    c.make(place, elsewhere);

    // Kept open across the exec, as the service hands its journal on.
    const fs::path journal = drive.root() / "journal.txt";
    const UniqueFd journal_fd(::open(journal.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    ASSERT_TRUE(journal_fd.valid());
    std::vector<std::string> environment = {"CUEDECK_DRIVE_C=" + drive.root().string(), "PATH=/usr/bin:/bin",
                                            "HOME=" + drive.root().string(),
                                            "CUEDECK_JOURNAL_FD=" + std::to_string(journal_fd.get())};
    for (const std::string& entry : sound.client_environment()) environment.push_back(entry);
    Program mp3({ServiceDrive::bin("mp3"), song.string()}, environment);
    ASSERT_EQ(mp3.wait(20s), 0) << c.what;

    EXPECT_EQ(sound.relay_pids().size(), c.relayed ? 1u : 0u) << c.what;
    const std::string said = text_of(journal);
    if (c.relayed) {
      EXPECT_EQ(said, "") << c.what;
    } else {
      // Its one line, and no other: no "playing silently", so the device opened.
      EXPECT_TRUE(said.starts_with("mp3: no audio relay: " + place.string() + " ")) << said;
      EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
      EXPECT_EQ(entries_in(elsewhere), 0u) << c.what;
      if (fs::is_directory(fs::symlink_status(place))) {
        EXPECT_EQ(entries_in(place), 0u) << c.what;
      }
    }
    ::chmod(place.c_str(), 0700);
  }
}

}  // namespace
}  // namespace cuedeck::testing
