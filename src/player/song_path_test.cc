// Song path resolution order: the host path as given wins, the drive is asked
// only when it does not exist.
#include "player/song_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cuedeck::player {
namespace {

TEST(ResolveSongPath, Order) {
  struct Case {
    const char* argument;
    bool on_host;
    std::optional<std::filesystem::path> on_drive;
    std::optional<std::filesystem::path> expected;
    bool drive_asked;
  };
  const Case cases[] = {
      {"song.mp3", true, "/drive/song.mp3", "song.mp3", false},
      {"/music/a.mp3", true, std::nullopt, "/music/a.mp3", false},
      {"c:\\mp3serv\\playing\\playing.mp3", false, "/drive/mp3serv/playing/playing.mp3",
       "/drive/mp3serv/playing/playing.mp3", true},
      {"intro.dat", false, std::nullopt, std::nullopt, true},
      {"", false, "/drive", std::nullopt, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> drive_queries;
    const auto found = resolve_song_path(
        c.argument, [&](const std::filesystem::path&) { return c.on_host; },
        [&](std::string_view dos_path) {
          drive_queries.emplace_back(dos_path);
          return c.on_drive;
        });
    EXPECT_EQ(found, c.expected) << c.argument;
    EXPECT_EQ(!drive_queries.empty(), c.drive_asked) << c.argument;
    if (c.drive_asked) {
      EXPECT_EQ(drive_queries.front(), c.argument);
    }
  }
}

TEST(DisplayName, DropsFoldersOfBothKinds) {
  struct Case { const char* argument; const char* name; };
  const Case cases[] = {
      {"c:\\mp3serv\\playing\\playing.mp3", "playing.mp3"},
      {"/music/a b.mp3", "a b.mp3"},
      {"intro.dat", "intro.dat"},
      {"c:song.mp3", "song.mp3"},
      {"folder/", "folder/"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_name(c.argument), c.name) << c.argument;
}

}  // namespace
}  // namespace cuedeck::player
