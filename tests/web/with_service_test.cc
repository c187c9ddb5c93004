// The guest page beside the real jukebox on one temporary drive: a song
// uploaded through the API is taken in by the service's intake, plays and
// is destroyed, and the page's queue shows each step.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <set>
#include <thread>

#include "support/web_guest.h"
#include "support/web_process.h"
#include "support/file_text.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(WithTheService, AnUploadedSongIsTakenInPlaysAndLeavesTheQueue) {
  WebDrive drive;
  const std::string tone = encoded_tone(drive.work(), 1);
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << tone;
  // A song already queued keeps the player busy while the upload arrives.
  std::ofstream(drive.queue() / "Opener.mp3", std::ios::binary) << tone;
  WebServer web(drive);
  ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=2"}), drive.root(),
                       drive.work() / "service.log", false);

  httplib::Client client("127.0.0.1", web.port());
  client.set_read_timeout(20, 0);
  auto state = [&] {
    auto answer = client.Get("/api/queue");
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? json::parse(answer->body) : json();
  };
  // Wait until the opener plays, then add a song.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline && state()["now_playing"].is_null()) std::this_thread::sleep_for(100ms);
  ASSERT_EQ(state()["now_playing"]["name"], "Opener.mp3") << read_file(drive.work() / "service.log");

  Guest guest(web.port());
  auto named = guest.post_form("/api/nickname", "nickname=Anna");
  ASSERT_TRUE(named && named->status == 200);
  auto upload = guest.upload({{"Guest Song.mp3", tone}});
  ASSERT_TRUE(upload);
  ASSERT_EQ(upload->status, 200) << upload->body;

  // Watch the page's queue until the guest's song has played.
  std::set<std::string> seen;
  while (std::chrono::steady_clock::now() < deadline + 30s) {
    const json now = state();
    for (const auto& song : now["queue"]) {
      if (song["name"] == "Guest Song.mp3") seen.insert(song["arriving"] == true ? "arriving" : "queued");
    }
    if (now["now_playing"].is_object() && now["now_playing"]["name"] == "Guest Song.mp3") {
      seen.insert("playing");
      // By its tag's title and its guest's nickname, with its length.
      EXPECT_EQ(now["now_playing"]["label"], "Test Tone");
      EXPECT_EQ(now["now_playing"]["by"], "Anna");
      EXPECT_EQ(now["jukebox"], "playing");
    }
    bool played = false;
    for (const auto& song : now["recently_played"]) {
      if (song["name"] != "Guest Song.mp3") continue;
      played = true;
      EXPECT_EQ(song["label"], "Test Tone") << "known by its name once played";
      EXPECT_EQ(song["by"], "Anna");
    }
    if (played && now["queue"].empty() && now["now_playing"].is_null()) {
      seen.insert("played");
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(seen.contains("arriving")) << "in the upload folder while the opener played";
  EXPECT_TRUE(seen.contains("playing"));
  EXPECT_TRUE(seen.contains("played")) << read_file(drive.queue() / "history.txt");
  // The page shows the song played once the history says it stopped; the
  // service logs its deletion a moment later, which a stop must not cut off.
  const auto destroyed = [&] {
    return read_file(drive.queue() / "history.txt").find(" Destroyed Guest Song.mp3\r\n") != std::string::npos;
  };
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       !destroyed() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(service.terminate(), 128 + SIGTERM);

  EXPECT_EQ(drive.plays(), (std::vector<std::string>{"intro.dat", "c:\\mp3serv\\playing\\playing.mp3",
                                                     "c:\\mp3serv\\playing\\playing.mp3"}));
  const std::string history = read_file(drive.queue() / "history.txt");
  EXPECT_NE(history.find(" Started Playing: Guest Song.mp3\r\n"), std::string::npos);
  EXPECT_NE(history.find(" Destroyed Guest Song.mp3\r\n"), std::string::npos);
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{});
}

}  // namespace
}  // namespace cuedeck::testing
