// Which host names the service's *.mp3 takes for songs.
#include <gtest/gtest.h>

#include <string_view>

#include "dos/folder_listing.h"

namespace cuedeck::dos {
namespace {

TEST(SongHostName, TakenAsTheInterpreterMatchesTheDosName) {
  const struct {
    std::string_view host;
    bool song;
  } cases[] = {
      {"Song.mp3", true},
      {"SHOUT.MP3", true},
      {"tab\there.mp3", true},              // a stand-in before the tail keeps the extension
      {"\xE6\x97\xA5\xE6\x9C\xAC.mp3", true},  // no CP437 form at all
      {".cuedeck-upload-1.mp3", false},     // on its way in: told again under its own name
      {"song.mp3.part", false},
      {"song.mp4", false},
      {"mp3", false},
      {"song.mp\xFF", false},               // the extension itself needs a stand-in
  };
  for (const auto& c : cases) EXPECT_EQ(is_song_host_name(c.host), c.song) << c.host;
}

}  // namespace
}  // namespace cuedeck::dos
