// Songs in the formats phones keep, against the real cuedeck-web and the
// real service: each is converted to MP3, keeps its title and artist and
// its length, and plays; what is no song is refused from its first bytes,
// long before its body has been sent.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <future>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "support/raw_http.h"
#include "support/web_process.h"
#include "support/web_guest.h"
#include "support/file_text.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr double kToneSeconds = 3;

// The tone in every format, made with Debian's ffmpeg.
std::map<std::string, std::string> tones_in_every_format(const std::filesystem::path& folder) {
  std::ostringstream command;
  command << CUEDECK_SOURCE_DIR << "/tests/fixtures/make-tone-formats.sh " << kToneSeconds << " '" << folder.string()
          << "' 'Tone Title' 'Tône Artist'";
  if (std::system(command.str().c_str()) != 0) throw std::runtime_error("cannot make the tones");
  std::map<std::string, std::string> tones;
  for (const char* name : {"tone.m4a", "tone.aac", "tone.flac", "tone.ogg", "tone.opus", "tone.wav", "tone.aiff"}) {
    tones[name] = read_file(folder / name);
  }
  return tones;
}

TEST(Conversion, EveryFormatIsConvertedKeepsItsTagsAndLengthAndPlays) {
  WebDrive drive;
  const auto tones = tones_in_every_format(drive.work() / "tones");
  WebServer web(drive, {"CUEDECK_WEB_PER_GUEST=10"});
  Guest guest(web.port());
  for (const auto& [name, bytes] : tones) {
    auto answer = guest.upload({{name, bytes}});
    ASSERT_TRUE(answer) << name;
    EXPECT_EQ(answer->status, 200) << name << ": " << answer->body;
  }
  std::vector<std::string> expected;
  for (const auto& [name, bytes] : tones) expected.push_back(name.substr(0, name.find('.')) + ".mp3");
  // Seven tones of one name: tone.mp3, tone-2.mp3 ... in the order sent.
  EXPECT_EQ(drive.names_in(drive.upload()).size(), tones.size());
  const json waiting = guest.queue()["queue"];
  ASSERT_EQ(waiting.size(), tones.size()) << waiting.dump();
  for (const auto& song : waiting) {
    SCOPED_TRACE(song.dump());
    ASSERT_TRUE(song["seconds"].is_number());
    EXPECT_NEAR(song["seconds"].get<double>(), kToneSeconds, 0.1);
    // ADTS holds no tags; every other format gave its title and artist.
    if (song["title"].is_string()) {
      EXPECT_EQ(song["label"], "Tône Artist – Tone Title");
    } else {
      EXPECT_EQ(song["label"], "tone");
    }
  }
  int tagged = 0;
  for (const auto& song : waiting) tagged += song["title"].is_string() ? 1 : 0;
  EXPECT_EQ(tagged, static_cast<int>(tones.size()) - 1) << waiting.dump();

  const auto drive_names = drive.names_in(drive.upload());
  // The service takes them in and plays every one.
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 1);
  ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=0.2"}), drive.root(),
                       drive.work() / "service.log", false);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  json state;
  while (std::chrono::steady_clock::now() < deadline) {
    state = guest.queue();
    if (state["queue"].empty() && state["now_playing"].is_null() && state["recently_played"].size() >= tones.size()) {
      break;
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_GE(state["recently_played"].size(), tones.size()) << state.dump() << read_file(drive.work() / "service.log");
  std::set<std::string> played;
  for (const auto& song : state["recently_played"]) played.insert(song["name"].get<std::string>());
  for (const auto& name : drive_names) EXPECT_TRUE(played.contains(name)) << name << " did not play";
}

TEST(Conversion, ASongsPlaceCountsFromWhenItsUploadFinished) {
  WebDrive drive;
  // Ten minutes of WAV: its conversion takes a while.
  const fs::path wav = drive.work() / "long.wav";
  const std::string make = "ffmpeg -nostdin -loglevel error -f lavfi -i sine=frequency=330:duration=600 -ac 2 '" +
                           wav.string() + "'";
  ASSERT_EQ(std::system(make.c_str()), 0);
  WebServer web(drive, {"CUEDECK_WEB_MAX_MB=200"});
  Guest first(web.port()), second(web.port());
  auto converting = std::async(std::launch::async, [&] { return first.upload({{"Long Recording.wav", read_file(wav)}}); });
  // Sent whole and being converted: the upload and the MP3 it becomes,
  // both hidden, are in the upload folder.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (drive.names_in(drive.upload()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(drive.names_in(drive.upload()).size(), 2u) << "no conversion seen under way";
  auto later = second.upload({{"Later.mp3", encoded_tone(drive.work(), 1)}});
  ASSERT_TRUE(later);
  EXPECT_EQ(later->status, 200) << later->body;
  auto converted = converting.get();
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->status, 200) << converted->body;
  const json queue = second.queue()["queue"];
  ASSERT_EQ(queue.size(), 2u) << queue.dump();
  EXPECT_EQ(queue[0]["name"], "Long Recording.mp3");
  EXPECT_EQ(queue[1]["name"], "Later.mp3");
}

TEST(Conversion, WhatCannotBeDecodedIsRefusedAndLeavesNothing) {
  WebDrive drive;
  const auto tones = tones_in_every_format(drive.work() / "tones");
  WebServer web(drive);
  Guest guest(web.port());
  // A real FLAC's header on a body that is no FLAC: the sniffer takes it,
  // the converter cannot decode it.
  std::string broken = tones.at("tone.flac").substr(0, 42) + std::string(200000, '\x5a');
  auto answer = guest.upload({{"broken.flac", broken}});
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 415) << answer->body;
  EXPECT_NE(answer->body.find("cannot be decoded"), std::string::npos) << answer->body;
  EXPECT_TRUE(drive.names_in(drive.upload()).empty());
}

TEST(Conversion, ARenamedNonSongIsRefusedBeforeItsBody) {
  WebDrive drive;
  WebServer web(drive);
  constexpr std::size_t kBig = 20u << 20;
  // A picture renamed: its first bytes tell.
  const std::string picture = "\x89PNG\r\n\x1a\n" + std::string(kBig, '\x42');
  const std::string body = form_body({{"file", "Holiday.m4a", picture}});
  RawConnection connection(web.port());
  connection.send(upload_head(body.size()));
  std::size_t sent = 0;
  constexpr std::size_t kChunk = 16 * 1024;
  // At a phone's 200 KB/s: the whole body would take 100 s.
  while (sent < body.size() && !connection.readable()) {
    if (!connection.send(body.substr(sent, kChunk))) break;
    sent += kChunk;
    std::this_thread::sleep_for(80ms);
  }
  const RawAnswer answer = connection.answer(10s);
  EXPECT_EQ(answer.status, 415) << answer.head << answer.body;
  EXPECT_NE(answer.body.find("not a song this jukebox takes"), std::string::npos) << answer.body;
  // The kernel's buffers hold some; the server read no more than the head.
  EXPECT_LT(sent, 1u << 20) << "the body was read before the refusal";
  EXPECT_TRUE(drive.names_in(drive.upload()).empty());
}

}  // namespace
}  // namespace cuedeck::testing
