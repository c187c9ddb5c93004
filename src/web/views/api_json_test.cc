// The queue's JSON from a snapshot: what each song is labelled, its place
// and start, the time left of the song playing and the jukebox's state,
// at a fixed "now".
#include "web/views/api_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace cuedeck::web {
namespace {

using nlohmann::json;

// The rows take away one source at a time: both tags, title alone, artist alone, then no tags,
// then no given name. The last file names cover the extension rule: no dot, several dots, and a
// dot in first place.
TEST(SongLabel, TagsElseTheGuestsNameElseTheFile) {
  const struct {
    TagNames names;
    std::string given;
    std::string file;
    std::string label;
  } cases[] = {
      {{"Title", "Artist"}, "given", "FILE.MP3", "Artist \xe2\x80\x93 Title"},
      {{"Title", ""}, "given", "FILE.MP3", "Title"},
      {{"", "Artist"}, "given", "FILE.MP3", "given"},  // an artist alone says too little
      {{}, "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe", "___-__~32B579.mp3", "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe"},
      {{}, "", "AUD-20240612-WA0007.mp3", "AUD-20240612-WA0007"},
      {{}, "", "No Extension", "No Extension"},
      {{}, "", "Two.dots.mp3", "Two.dots"},
      {{}, "", ".mp3", ".mp3"},
      {{"<b>x</b>", ""}, "", "a.mp3", "<b>x</b>"},  // text: the page escapes it
  };
  for (const auto& c : cases) {
    SongDetails details;
    details.names = c.names;
    details.given_name = c.given;
    EXPECT_EQ(song_label(details, c.file), c.label) << c.file;
  }
}

// The inverse of stamp_seconds. It writes local time because that function reads local time, so a
// stamp made from now - 60 gives 60 seconds elapsed in whatever time zone the test runs. The
// format must keep its exact 19 characters.
std::string stamp_of(std::int64_t seconds) {
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  ::localtime_r(&when, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  return text;
}

// The first part of the key is fixed at 1, so songs differ by `inode` alone and a test can name
// one as {1, 2}.
QueuedSong queued(const std::string& name, std::uint64_t inode, std::optional<double> seconds) {
  QueuedSong song;
  song.name = name;
  song.key = SongKey{1, inode};
  song.details.seconds = seconds;
  return song;
}

TEST(QueueJson, PlacesStartsAndTheSongPlaying) {
  const std::int64_t now = 1'700'000'000;
  QueueSnapshot snapshot;
  snapshot.history_any_line = true;
  snapshot.playing = HistorySong{"PLAYING.MP3", stamp_of(now - 60)};
  snapshot.playing_key = SongKey{1, 9};
  // 60 of 200 seconds have gone, which leaves the 140 expected below.
  snapshot.playing_details.seconds = 200;
  snapshot.playing_details.by = "Anna";
  // A starts when the playing song ends, at 140, and B at 140 + 180 = 320. B has no length, so C's
  // start is unknown although C's own length is given.
  snapshot.queue = {queued("A.MP3", 1, 180), queued("B.MP3", 2, std::nullopt), queued("C.MP3", 3, 100)};
  snapshot.played = {HistorySong{"OLD.MP3", stamp_of(now - 400)}};
  // Must match `played` entry for entry, as queue_json reads both with the same index.
  snapshot.played_details = {SongDetails{{"Old", "Band"}, "", 190, std::nullopt}};
  GuestView guest;
  // These are B and the playing song. Only B counts in "waiting", hence 1 there, while both are
  // marked as mine.
  guest.songs = {{1, 2}, {1, 9}};
  guest.per_guest = 3;
  guest.nickname = "Anna";
  guest.room = 2;

  // Parsing the answer back keeps the checks free of key order and spacing.
  const json answer = json::parse(queue_json(snapshot, guest, now));
  EXPECT_EQ(answer["jukebox"], "playing");
  EXPECT_EQ(answer["now_playing"]["left"], 140.0);
  EXPECT_EQ(answer["now_playing"]["mine"], true);
  EXPECT_EQ(answer["now_playing"]["by"], "Anna");
  // The song has neither tags nor a given name, so the file name without its extension is shown;
  // `by` plays no part in the label.
  EXPECT_EQ(answer["now_playing"]["label"], "PLAYING");
  const json& queue = answer["queue"];
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0]["place"], 1);
  EXPECT_EQ(queue[0]["starts_in"], 140.0);
  EXPECT_EQ(queue[1]["starts_in"], 320.0);
  EXPECT_TRUE(queue[2]["starts_in"].is_null()) << "B's length is unknown";
  EXPECT_TRUE(queue[1]["seconds"].is_null());
  EXPECT_EQ(queue[1]["mine"], true);
  EXPECT_EQ(queue[2]["place"], 3);
  EXPECT_EQ(answer["recently_played"][0]["label"], "Band \xe2\x80\x93 Old");
  EXPECT_EQ(answer["recently_played"][0]["file"], "OLD.MP3");
  EXPECT_EQ(answer["you"]["waiting"], 1);
  EXPECT_EQ(answer["you"]["room"], 2);
  EXPECT_EQ(answer["you"]["nickname"], "Anna");

  // The same song long past its length, with nothing after it in the log.
  snapshot.playing->stamp = stamp_of(now - 1000);
  const json stale = json::parse(queue_json(snapshot, guest, now));
  EXPECT_EQ(stale["jukebox"], "stopped");
  EXPECT_TRUE(stale["now_playing"]["left"].is_null());
  EXPECT_TRUE(stale["queue"][0]["starts_in"].is_null());
}

// With no dated line in the log the state is unknown; one such line and nothing playing makes it
// idle. The `now` of 0 has no effect, since there is no playing stamp to measure from.
TEST(QueueJson, AnEmptyJukebox) {
  QueueSnapshot snapshot;
  const json unknown = json::parse(queue_json(snapshot, GuestView{}, 0));
  EXPECT_EQ(unknown["jukebox"], "unknown");
  EXPECT_TRUE(unknown["now_playing"].is_null());
  EXPECT_TRUE(unknown["you"]["nickname"].is_null());
  snapshot.history_any_line = true;
  snapshot.queue = {queued("A.MP3", 1, 180)};
  const json idle = json::parse(queue_json(snapshot, GuestView{}, 0));
  EXPECT_EQ(idle["jukebox"], "idle");
  // A known wait of zero, which must not be turned into null.
  EXPECT_EQ(idle["queue"][0]["starts_in"], 0.0);
  EXPECT_TRUE(idle["queue"][0]["by"].is_null());
  EXPECT_EQ(json::parse(nickname_json(std::nullopt)), (json{{"nickname", nullptr}}));
}

}  // namespace
}  // namespace cuedeck::web
