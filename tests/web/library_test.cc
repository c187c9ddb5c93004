// The host's library against the real cuedeck-web and the real service: a
// song searched and added plays, and its library file stays as it was;
// never-silent fills an empty queue with the house's pick and gives way
// to a guest's song.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/web_process.h"
#include "support/web_guest.h"
#include "support/file_text.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// A music folder: a FLAC and an MP3, tagged.
fs::path make_library(const WebDrive& drive) {
  const fs::path music = drive.work() / "music";
  std::ostringstream command;
  // The arguments are the length in seconds, the output folder, the title and the artist; the
  // search test expects the same 2 seconds, "Hey Jude" and "The Band". The quotes keep a path with
  // spaces in one piece.
  command << CUEDECK_SOURCE_DIR << "/tests/fixtures/make-tone-formats.sh 2 '" << (drive.work() / "tones").string()
          << "' 'Hey Jude' 'The Band'";
  // The exception ends the test as failed, since nothing after this works without the tones.
  if (std::system(command.str().c_str()) != 0) throw std::runtime_error("cannot make the tones");
  fs::create_directories(music / "Rock");
  // The FLAC carries a cover picture, as a ripped album's songs do.
  const std::string cover = "ffmpeg -nostdin -loglevel error -f lavfi -i color=red:s=32x32 -frames:v 1 '" +
                            (drive.work() / "cover.jpg").string() + "' && ffmpeg -nostdin -loglevel error -i '" +
                            (drive.work() / "tones" / "tone.flac").string() + "' -i '" +
                            (drive.work() / "cover.jpg").string() +
                            "' -map 0 -map 1 -c copy -disposition:v attached_pic '" +
                            (music / "Rock" / "01 Hey Jude.flac").string() + "'";
  // The second ffmpeg runs only if the first succeeded. It copies the streams without encoding
  // them again, so the picture in the FLAC keeps the bytes of cover.jpg and can be compared with
  // it later.
  if (std::system(cover.c_str()) != 0) throw std::runtime_error("cannot put a cover on the FLAC");
  // Lies at the top of the library and has no cover, the counterpart to the FLAC in a subfolder.
  std::ofstream(music / "Sunny Morning.mp3", std::ios::binary) << encoded_tone(drive.work(), 1);
  return music;
}

// Asks `look` every 100 ms until `done` accepts the answer, and returns that very answer, so
// callers check the state that ended the wait and not a later one. `done` must cope with whatever
// `look` gives early on, a null value included. On timeout the failure is recorded without
// stopping the test, and the last answer seen is returned.
json wait_for(const std::function<json()>& look, const std::function<bool(const json&)>& done, const char* what,
              std::chrono::seconds longest = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + longest;
  json seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = look();
    if (done(seen)) return seen;
    std::this_thread::sleep_for(100ms);
  }
  ADD_FAILURE() << "timed out waiting for " << what << ": " << seen.dump();
  return seen;
}

// The intro is put in the queue folder before the service starts. Tests call this late on purpose:
// until then nothing plays, so what waits in the queue stays put while they check it.
ChildProgram start_service(const WebDrive& drive) {
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 1);
  return start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=1"}), drive.root(),
                      drive.work() / "service.log", false);
}

TEST(HostLibrary, ASongSearchedAndAddedPlaysAndItsFileStaysAsItWas) {
  WebDrive drive;
  const fs::path music = make_library(drive);
  const fs::path flac = music / "Rock" / "01 Hey Jude.flac";
  // Content and stat are taken before either program runs, so a change by the web server or by the
  // service would show.
  const std::string before = read_file(flac);
  struct stat stamp_before;
  ASSERT_EQ(::stat(flac.c_str(), &stamp_before), 0);
  WebServer web(drive, {"CUEDECK_WEB_LIBRARY=" + music.string()});
  Guest guest(web.port());
  // Gives null when the request fails or is not answered with 200, so a wait can simply ask again;
  // `contains` on null is false.
  auto search = [&](const std::string& words) -> json {
    auto answer = guest.client().Get("/api/library", httplib::Params{{"q", words}}, httplib::Headers{});
    return answer && answer->status == 200 ? json::parse(answer->body) : json();
  };
  // As typed: "hey ju" finds it by the start of its last word.
  const json found = wait_for([&] { return search("hey ju"); }, [](const json& j) { return j.contains("songs") && !j["songs"].empty(); },
                              "the song in the library");
  // The tones folder holds a FLAC with the same tags but lies beside the library, not in it, so
  // one match is right.
  ASSERT_EQ(found["songs"].size(), 1u) << found.dump();
  const json song = found["songs"][0];
  EXPECT_EQ(song["title"], "Hey Jude");
  EXPECT_EQ(song["artist"], "The Band");
  // The tone was made 2 seconds long; a tenth either way is allowed.
  EXPECT_NEAR(song["seconds"].get<double>(), 2.0, 0.1);
  EXPECT_EQ(song["waiting"], false);
  // Its cover, as the file holds it.
  ASSERT_TRUE(song["cover"].is_string()) << song.dump();
  auto cover = guest.client().Get(song["cover"].get<std::string>());
  ASSERT_TRUE(cover);
  EXPECT_EQ(cover->status, 200);
  EXPECT_EQ(cover->get_header_value("Content-Type"), "image/jpeg");
  // Byte for byte the picture that was put into the FLAC, not one encoded again.
  EXPECT_EQ(cover->body, read_file(drive.work() / "cover.jpg"));
  EXPECT_TRUE(search("sunny")["songs"][0]["cover"].is_null());
  // "band" is only in the artist of the FLAC, so this shows that the artist is searched as well as
  // the title.
  EXPECT_EQ(search("band")["songs"].size(), 1u);
  EXPECT_EQ(search("sunny")["songs"][0]["file"], "Sunny Morning.mp3");

  // The address and the id both come from the search answer, as a page would use them, so the test
  // does not fix the address itself.
  auto added = guest.post_form(song["add"]["url"].get<std::string>(), "id=" + std::to_string(song["id"].get<int>()));
  ASSERT_TRUE(added);
  ASSERT_EQ(added->status, 200) << added->body;
  // The name keeps the library file's stem but ends in .mp3, though the source is a FLAC. The wait
  // for the played song below looks for this same name.
  EXPECT_EQ(json::parse(added->body)["songs"][0]["name"], "01 Hey Jude.mp3");
  // Was false in the first search; the library answer has to follow the queue.
  EXPECT_EQ(search("hey jude")["songs"][0]["waiting"], true);
  const json queued = guest.queue()["queue"];
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0]["label"], "The Band – Hey Jude");
  EXPECT_EQ(queued[0]["mine"], true);

  ChildProgram service = start_service(drive);
  // A song of a second or two may start and end between two looks, so the wait is for the list of
  // played songs, where it stays visible, and not for now_playing.
  wait_for([&] { return guest.queue(); },
           [](const json& state) {
             for (const auto& played : state["recently_played"]) {
               if (played["name"] == "01 Hey Jude.mp3") return true;
             }
             return false;
           },
           "the library song to play");
  EXPECT_EQ(search("hey jude")["songs"][0]["played_lately"], true);
  struct stat stamp_after;
  ASSERT_EQ(::stat(flac.c_str(), &stamp_after), 0);
  EXPECT_EQ(read_file(flac), before) << "the library file changed";
  EXPECT_EQ(stamp_after.st_mtim.tv_nsec, stamp_before.st_mtim.tv_nsec);
  // The same inode means the file was not replaced by a copy with equal content.
  EXPECT_EQ(stamp_after.st_ino, stamp_before.st_ino);
}

TEST(HostLibrary, NeverSilentFillsAnEmptyQueueAndGivesWayToAGuestsSong) {
  WebDrive drive;
  const fs::path music = make_library(drive);
  // The house picks from the library, so both settings are needed.
  WebServer web(drive, {"CUEDECK_WEB_LIBRARY=" + music.string(), "CUEDECK_WEB_NEVER_SILENT=1"});
  Guest guest(web.port());
  // No service yet: the house's pick waits in the queue.
  const json filled = wait_for([&] { return guest.queue(); }, [](const json& s) { return s["queue"].size() == 1; },
                               "the house's pick");
  // No guest has sent anything yet, so the one song in the queue can only be the house's, and it
  // must not count as this guest's.
  EXPECT_EQ(filled["queue"][0]["house_pick"], true) << filled.dump();
  EXPECT_EQ(filled["queue"][0]["mine"], false);
  // A guest's song: the house's pick gives way.
  auto upload = guest.upload({{"Guest Song.mp3", encoded_tone(drive.work(), 1.5)}});
  ASSERT_TRUE(upload);
  ASSERT_EQ(upload->status, 200) << upload->body;
  // Read once, without waiting: the pick must be gone by the time the upload is answered. A size
  // of 1 shows that it was replaced and not merely moved behind the guest's song.
  const json given_way = guest.queue();
  ASSERT_EQ(given_way["queue"].size(), 1u) << given_way.dump();
  EXPECT_EQ(given_way["queue"][0]["name"], "Guest Song.mp3");
  EXPECT_EQ(given_way["queue"][0]["house_pick"], false);

  // The guest's song plays first; once the queue is empty again, the house
  // picks once more and its pick plays.
  ChildProgram service = start_service(drive);
  // now_playing is tested for being an object first, because looking up a key in a const null
  // value throws.
  const json house = wait_for([&] { return guest.queue(); },
                              [](const json& s) { return s["now_playing"].is_object() && s["now_playing"]["house_pick"] == true; },
                              "the house's pick to play");
  bool guest_played = false;
  // Reads the same answer that showed the house's pick playing. The guest's song already being
  // among the played ones there proves that it went first.
  for (const auto& played : house["recently_played"]) guest_played |= played["name"] == "Guest Song.mp3";
  EXPECT_TRUE(guest_played) << house.dump();
}

}  // namespace
}  // namespace cuedeck::testing
