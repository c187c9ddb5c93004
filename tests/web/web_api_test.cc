// The JSON API with a real HTTP client against the real cuedeck-web: the
// page and its headers, an upload and its name, the queue in the order the
// interpreter lists it, each guest's own songs, the per-guest limit and
// the PIN once per browser.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/xattr.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <thread>

#include "dos/folder_listing.h"
#include "support/raw_http.h"
#include "support/web_guest.h"
#include "support/silent_mpeg_audio.h"
#include "support/web_process.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::vector<std::string> queue_names(const json& state) {
  std::vector<std::string> names;
  for (const auto& song : state["queue"]) names.push_back(song["name"].get<std::string>());
  return names;
}

// What the interpreter's `dir /b *.mp3` lists in the service root: the
// playlist the service picks its next song from.
std::vector<std::string> interpreter_listing(const WebDrive& drive) {
  const std::string command = "cd '" + drive.queue().string() + "' && CUEDECK_DRIVE_C='" + drive.root().string() +
                              "' CUEDECK_SETTLE_SECONDS=0 '" + WebDrive::bin("cuedeck-cmd") +
                              "' /C 'dir /b *.mp3' > '" + (drive.work() / "dir.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(drive.work() / "dir.txt");
  std::vector<std::string> names;
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    // A name the field reader would cut at its comma is listed quoted.
    if (line.size() >= 2 && line.front() == '"' && line.back() == '"') line = line.substr(1, line.size() - 2);
    names.push_back(line);
  }
  return names;
}

TEST(WebApi, ThePageIsServedWholeWithItsOwnScriptAndNothingFromOutside) {
  WebDrive drive;
  WebServer server(drive);
  httplib::Client client("127.0.0.1", server.port());
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("Add songs"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  EXPECT_TRUE(page->get_header_value("Set-Cookie").starts_with("cuedeck_guest="));
  for (const char* path : {"/page.js", "/page.css"}) {
    auto part = client.Get(path);
    ASSERT_TRUE(part) << path;
    EXPECT_EQ(part->status, 200) << path;
    EXPECT_EQ(part->body.find("http"), std::string::npos) << path << " must fetch nothing from elsewhere";
  }
  EXPECT_EQ(page->body.find("http"), std::string::npos);
  auto missing = client.Get("/../../etc/passwd");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
}

TEST(WebApi, AnUploadIsNamedQueuedInListingOrderAndMarkedForItsGuestOnly) {
  WebDrive drive;
  // Songs already queued, put there in this order.
  for (const char* name : {"c first.mp3", "a second.mp3", "b, third.mp3"}) {
    std::ofstream(drive.queue() / name) << name;
    std::this_thread::sleep_for(20ms);
  }
  WebServer server(drive);
  Guest anna(server.port()), ben(server.port());
  EXPECT_EQ(interpreter_listing(drive), (std::vector<std::string>{"c first.mp3", "a second.mp3", "b, third.mp3"}));
  EXPECT_EQ(queue_names(anna.queue()), interpreter_listing(drive));
  ben.queue();

  const std::string song = silent_mpeg_audio(40, 7);
  auto answer = anna.upload({{"../Party Mix.mp3", song}, {"Party Mix.mp3", silent_mpeg_audio(40, 8)}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200) << answer->body;
  const json result = json::parse(answer->body);
  ASSERT_EQ(result["songs"].size(), 2u);
  EXPECT_EQ(result["songs"][0]["name"], "Party Mix.mp3");
  EXPECT_EQ(result["songs"][0]["file"], "../Party Mix.mp3");
  EXPECT_EQ(result["songs"][1]["name"], "Party Mix-2.mp3");
  EXPECT_EQ(drive.names_in(drive.upload()), (std::vector<std::string>{"Party Mix-2.mp3", "Party Mix.mp3"}));

  const json seen_by_anna = anna.queue();
  EXPECT_EQ(queue_names(seen_by_anna),
            (std::vector<std::string>{"c first.mp3", "a second.mp3", "b, third.mp3", "Party Mix.mp3", "Party Mix-2.mp3"}));
  EXPECT_EQ(seen_by_anna["queue"][3]["mine"], true);
  EXPECT_EQ(seen_by_anna["queue"][3]["arriving"], true);
  EXPECT_EQ(seen_by_anna["queue"][0]["mine"], false);
  EXPECT_EQ(seen_by_anna["you"]["waiting"], 2);
  const json seen_by_ben = ben.queue();
  EXPECT_EQ(seen_by_ben["queue"][3]["mine"], false);
  EXPECT_EQ(seen_by_ben["you"]["waiting"], 0);

  // The intake's move keeps the songs' arrival: after it, the queue the
  // page shows is still the interpreter's listing, in the same order.
  for (const char* name : {"Party Mix.mp3", "Party Mix-2.mp3"}) {
    std::filesystem::rename(drive.upload() / name, drive.queue() / name);
  }
  const json after_intake =
      anna.queue_once([](const json& state) { return state["queue"].size() > 4 && state["queue"][4]["arriving"] == false; });
  EXPECT_EQ(queue_names(after_intake), interpreter_listing(drive));
  EXPECT_EQ(after_intake["queue"][4]["mine"], true) << "a move keeps the song the guest's";
  EXPECT_EQ(after_intake["queue"][4]["arriving"], false);
}

// Files moved in one go share an arrival; such ties go by the name without
// regard to case. The page must place them, also an upload tied with
// queued songs, where the interpreter's listing will have them.
TEST(WebApi, TiesOfArrivalAreOrderedAsTheInterpreterListsThem) {
  WebDrive drive;
  auto tied = [](const std::filesystem::path& file) {
    std::ofstream(file) << file.filename().string();
    const std::string stamp = "1000000000";
    ASSERT_EQ(::lsetxattr(file.c_str(), dos::kArrivalAttribute, stamp.data(), stamp.size(), 0), 0)
        << "user extended attributes are needed here";
  };
  // Made in the opposite order to their names, and in byte order "B" comes
  // before "a": neither may decide.
  tied(drive.queue() / "B tie.mp3");
  tied(drive.queue() / "a tie.mp3");
  tied(drive.upload() / "aB tie.mp3");
  std::ofstream(drive.queue() / "c later.mp3") << "arrives now";
  WebServer server(drive);
  Guest guest(server.port());
  EXPECT_EQ(interpreter_listing(drive), (std::vector<std::string>{"a tie.mp3", "B tie.mp3", "c later.mp3"}));
  const std::vector<std::string> shown = queue_names(guest.queue());
  EXPECT_EQ(shown, (std::vector<std::string>{"a tie.mp3", "aB tie.mp3", "B tie.mp3", "c later.mp3"}));

  // A move keeps the arrival: once the upload is in, the interpreter lists
  // what the page showed before.
  std::filesystem::rename(drive.upload() / "aB tie.mp3", drive.queue() / "aB tie.mp3");
  EXPECT_EQ(interpreter_listing(drive), shown);
  const json moved = guest.queue_once([](const json& state) {
    for (const auto& song : state["queue"]) {
      if (song["name"] == "aB tie.mp3") return song["arriving"] == false;
    }
    return false;
  });
  EXPECT_EQ(queue_names(moved), shown);
}

TEST(WebApi, AGuestMayHaveOnlySoManySongsWaiting) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PER_GUEST=2"});
  Guest guest(server.port());
  guest.queue();
  const std::string song = silent_mpeg_audio(20);
  // Each song its own audio: the same audio twice is a duplicate.
  auto answer = guest.upload({{"1.mp3", song}, {"2.mp3", silent_mpeg_audio(20, 2)}, {"3.mp3", silent_mpeg_audio(20, 3)}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const json result = json::parse(answer->body);
  EXPECT_EQ(result["songs"].size(), 2u);
  ASSERT_EQ(result["refused"].size(), 1u);
  EXPECT_EQ(result["refused"][0]["status"], 429);
  auto alone = guest.upload({{"4.mp3", silent_mpeg_audio(20, 4)}});
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->status, 429) << alone->body;
  // The first has played.
  std::filesystem::remove(drive.upload() / "1.mp3");
  guest.queue_once([](const json& state) { return state["you"]["waiting"] == 1; });
  auto later = guest.upload({{"4.mp3", silent_mpeg_audio(20, 4)}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200) << later->body;
}

TEST(WebApi, WithAPinEachBrowserGivesItOnce) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PIN=2468"});
  Guest guest(server.port()), other(server.port());
  EXPECT_EQ(guest.queue()["you"]["pin_required"], true);
  const std::string song = silent_mpeg_audio(20);
  auto refused = guest.upload({{"a.mp3", song}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  auto wrong = guest.client().Post("/api/pin", {{"Cookie", "cuedeck_guest=0"}}, "pin=1111", "application/x-www-form-urlencoded");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);
  // The page's way: the PIN once, then uploads with the cookie alone.
  const std::string cookie = "cuedeck_guest=" + std::string(32, 'a');
  auto right = guest.client().Post("/api/pin", {{"Cookie", cookie}}, "pin=2468", "application/x-www-form-urlencoded");
  ASSERT_TRUE(right);
  EXPECT_EQ(right->status, 200);
  httplib::MultipartFormDataItems items = {{"file", song, "a.mp3", "audio/mpeg"}};
  auto accepted = guest.client().Post("/api/upload", {{"Cookie", cookie}}, items);
  ASSERT_TRUE(accepted);
  EXPECT_EQ(accepted->status, 200) << accepted->body;
  // A script's way: the PIN with the upload.
  auto scripted = other.upload({{"b.mp3", silent_mpeg_audio(20, 2)}}, {{"X-Cuedeck-Pin", "2468"}});
  ASSERT_TRUE(scripted);
  EXPECT_EQ(scripted->status, 200) << scripted->body;
  EXPECT_EQ(drive.names_in(drive.upload()), (std::vector<std::string>{"a.mp3", "b.mp3"}));
}

// Each request from `from` is a new connection with no cookie: a guesser
// gains nothing from either.
RawAnswer pin_given(int port, const std::string& from, const std::string& pin) {
  const std::string body = "pin=" + pin;
  RawConnection connection(port, from);
  connection.send("POST /api/pin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  return connection.answer(std::chrono::seconds(10));
}

RawAnswer upload_with_pin(int port, const std::string& from, const std::string& pin, const std::string& song) {
  const std::string body = form_body({{"file", "song.mp3", song}});
  RawConnection connection(port, from);
  connection.send(upload_head(body.size(), "X-Cuedeck-Pin: " + pin + "\r\n") + body);
  return connection.answer(std::chrono::seconds(10));
}

TEST(WebApi, WrongPinsShutAnAddressOutWhateverWayTheyCameButNotTheGuestsElsewhere) {
  WebDrive drive;
  WebServer server(drive, {"CUEDECK_WEB_PIN=2468"});
  const std::string song = silent_mpeg_audio(20);
  const std::string guesser = "127.0.0.2";
  EXPECT_EQ(pin_given(server.port(), guesser, "0000").status, 403);
  EXPECT_EQ(upload_with_pin(server.port(), guesser, "0001", song).status, 403);
  EXPECT_EQ(pin_given(server.port(), guesser, "0002").status, 403);
  for (const RawAnswer& shut_out : {pin_given(server.port(), guesser, "2468"),
                                    upload_with_pin(server.port(), guesser, "2468", song)}) {
    EXPECT_EQ(shut_out.status, 429) << shut_out.body;
    EXPECT_NE(shut_out.head.find("\r\nRetry-After: 60"), std::string::npos) << shut_out.head;
  }
  const RawAnswer elsewhere = upload_with_pin(server.port(), "127.0.0.3", "2468", song);
  EXPECT_EQ(elsewhere.status, 200) << elsewhere.body;
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"song.mp3"});
}

TEST(WebApi, AtStartAnUploadLeftByAKilledServerIsRemovedHoweverRecent) {
  WebDrive drive;
  std::ofstream(drive.upload() / ".cuedeck-web-0123456789abcdef.part") << "half a song, a moment old";
  std::ofstream(drive.upload() / "Waiting.mp3") << "a song";
  WebServer server(drive);
  EXPECT_EQ(drive.names_in(drive.upload()), std::vector<std::string>{"Waiting.mp3"});
}

TEST(WebApi, StartsOnlyOnAReadyDriveAndOnAFreePort) {
  WebDrive drive;
  WebServer first(drive);
  ChildProgram second = start_logged(WebDrive::bin("cuedeck-web"), drive.environment({"CUEDECK_WEB_LISTEN=127.0.0.1:" + std::to_string(first.port())}),
                      drive.work(), drive.work() / "second.log", true);
  EXPECT_EQ(second.wait_for_line("http://", 5s), "");
  EXPECT_EQ(second.terminate(), 1) << "a second server on the same port must not start";
  std::filesystem::remove_all(drive.upload());
  ChildProgram no_tree = start_logged(WebDrive::bin("cuedeck-web"), drive.environment(), drive.work(), drive.work() / "third.log", true);
  EXPECT_EQ(no_tree.wait_for_line("http://", 5s), "");
  EXPECT_EQ(no_tree.terminate(), 1);
  EXPECT_EQ(first.process().terminate(), 0) << "SIGTERM ends it cleanly";
}

}  // namespace
}  // namespace cuedeck::testing
