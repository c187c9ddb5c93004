// Song path resolution: which names are DOS paths (through the drive only)
// and which are host paths, and that each kind asks only its own side.
#include "player/song_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cuedeck::player {
namespace {

// Names for the `working_directory_outside_drive` argument, so that a table row shows which side
// it is on.
constexpr bool kOutside = true;
constexpr bool kInside = false;

// The rows follow the order of the checks in song_path_kind(): a leading /, ./ or ../ decides
// first, then a drive letter or backslash, and only a name with none of these depends on the
// working directory. So ".\song.mp3" is DOS even outside the drive: it does not start with "./",
// and its backslash settles it.
TEST(SongPathKind, HostOnlyWhenNoDosReadingExists) {
  struct Case {
    const char* argument;
    bool outside_drive;
    SongPathKind kind;
  };
  const Case cases[] = {
      {"/music/a.mp3", kInside, SongPathKind::host},
      {"/music/a.mp3", kOutside, SongPathKind::host},
      {"./song.mp3", kInside, SongPathKind::host},
      {"../song.mp3", kInside, SongPathKind::host},
      {"song.mp3", kOutside, SongPathKind::host},
      {"music/song.mp3", kOutside, SongPathKind::host},
      {"-song.mp3", kOutside, SongPathKind::host},
      {"song.mp3", kInside, SongPathKind::dos},
      {"intro.dat", kInside, SongPathKind::dos},
      {"music/song.mp3", kInside, SongPathKind::dos},
      // A drive letter or a backslash is DOS wherever the player runs.
      {"c:\\mp3serv\\playing\\playing.mp3", kOutside, SongPathKind::dos},
      {"C:song.mp3", kOutside, SongPathKind::dos},
      {"d:song.mp3", kOutside, SongPathKind::dos},
      {"playing\\playing.mp3", kOutside, SongPathKind::dos},
      {"\\mp3serv\\intro.dat", kOutside, SongPathKind::dos},
      {".\\song.mp3", kOutside, SongPathKind::dos},
      {"..\\song.mp3", kInside, SongPathKind::dos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(song_path_kind(c.argument, c.outside_drive), c.kind)
        << c.argument << (c.outside_drive ? " outside" : " inside");
  }
}

// Both lookups are lambdas with canned answers, so no real file or drive is touched. In each row
// the side that must not be asked would give a different result from the expected one, so a
// fallback to it shows up as a wrong path.
TEST(ResolveSongPath, EachKindAsksOnlyItsOwnSide) {
  struct Case {
    const char* argument;
    bool outside_drive;
    bool on_host;
    std::optional<std::filesystem::path> on_drive;
    std::optional<std::filesystem::path> expected;
  };
  const Case cases[] = {
      // A host file of that literal name is no reason to leave the drive.
      {"c:\\mp3serv\\playing\\playing.mp3", kInside, true, "/drive/mp3serv/playing/playing.mp3",
       "/drive/mp3serv/playing/playing.mp3"},
      {"c:\\mp3serv\\playing\\playing.mp3", kInside, true, std::nullopt, std::nullopt},
      {"intro.dat", kInside, true, "/drive/mp3serv/intro.dat", "/drive/mp3serv/intro.dat"},
      // And a missing host file is no reason to try the drive.
      {"song.mp3", kOutside, false, "/drive/song.mp3", std::nullopt},
      {"song.mp3", kOutside, true, "/drive/song.mp3", "song.mp3"},
      {"/music/a.mp3", kInside, true, "/drive/a.mp3", "/music/a.mp3"},
      {"", kInside, true, "/drive", std::nullopt},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so the counts below belong to one row.
    std::vector<std::string> host_queries, drive_queries;
    const auto found = resolve_song_path(
        c.argument, c.outside_drive,
        [&](const std::filesystem::path& path) {
          host_queries.push_back(path.string());
          return c.on_host;
        },
        [&](std::string_view dos_path) {
          drive_queries.emplace_back(dos_path);
          return c.on_drive;
        });
    EXPECT_EQ(found, c.expected) << c.argument;
    // At most one, not exactly one: the empty argument returns before either side is asked.
    EXPECT_LE(host_queries.size() + drive_queries.size(), 1u) << c.argument;
    // The name must arrive as it was typed, with no separators converted and no drive letter
    // removed.
    for (const auto& asked : host_queries) EXPECT_EQ(asked, c.argument);
    for (const auto& asked : drive_queries) EXPECT_EQ(asked, c.argument);
  }
}

// "folder/" has its last separator at index 6, so the name would start at 7, the end of the text;
// display_name() then gives back the whole argument rather than nothing.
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
