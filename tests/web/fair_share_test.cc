// The fair share against the real cuedeck-web, and with the real service
// the order songs play in: guests' songs held in the page's state and let
// into the upload folder one at a time, round robin between guests, with
// songs dropped by other means keeping their arrival order.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "dos/service_control.h"
#include "support/web_guest.h"
#include "support/web_process.h"
#include "support/file_text.h"
#include "support/eventually.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Tones of different lengths: each song its own audio.
std::string tone(const WebDrive& drive, int number) { return encoded_tone(drive.work(), 1 + 0.05 * number); }

std::vector<std::string> started_songs(const WebDrive& drive) {
  std::vector<std::string> started;
  std::istringstream in(read_file(drive.queue() / "history.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.ends_with('\r')) line.pop_back();
    if (const auto at = line.find(" Started Playing: "); at != std::string::npos) started.push_back(line.substr(at + 18));
  }
  return started;
}

const std::vector<std::string> kFairShareOn = {"CUEDECK_WEB_FAIR_SHARE=on"};

TEST(FairShare, HeldSongsWaitTheirTurnAfterSongsDroppedInWithTheirPlacesAndTimes) {
  WebDrive drive;
  WebServer server(drive, kFairShareOn);
  // A running service's lock, so the page gives start times; no intake runs.
  const dos::RunLock service = dos::RunLock::take(drive.root());
  Guest anna(server.port()), ben(server.port());
  ASSERT_EQ(anna.upload({{"A1.mp3", tone(drive, 1)}, {"A2.mp3", tone(drive, 2)}})->status, 200);
  ASSERT_TRUE(eventually([&] { return drive.names_in(drive.upload()) == std::vector<std::string>{"A1.mp3"}; }))
      << "the first song let in";
  std::ofstream(drive.upload() / "Dropped.mp3", std::ios::binary) << tone(drive, 3);
  ASSERT_EQ(ben.upload({{"B1.mp3", tone(drive, 4)}})->status, 200);

  const json state = anna.queue();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"A1.mp3", false}, {"Dropped.mp3", false}, {"B1.mp3", true}, {"A2.mp3", true}};
  ASSERT_EQ(state["queue"].size(), expected.size()) << state.dump();
  double starts = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const json& song = state["queue"][i];
    EXPECT_EQ(song["name"], expected[i].first) << i;
    EXPECT_EQ(song["held"], expected[i].second) << i;
    EXPECT_EQ(song["place"], i + 1);
    EXPECT_NEAR(song["starts_in"].get<double>(), starts, 0.01) << "held songs count in the times: " << i;
    starts += song["seconds"].get<double>();
  }
  EXPECT_EQ(state["queue"][3]["mine"], true);
  EXPECT_EQ(state["queue"][2]["mine"], false);
  EXPECT_EQ(state["you"]["waiting"], 2);
  EXPECT_EQ(state["you"]["room"], 1) << "a held song counts against the guest's limit";
  EXPECT_EQ(drive.names_in(drive.upload()), (std::vector<std::string>{"A1.mp3", "Dropped.mp3"}));

  // A held song taken back is gone from the holding.
  const auto removed = anna.post_form("/api/remove", "song=" + state["queue"][3]["id"].get<std::string>());
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->status, 200) << removed->body;
  json after;
  ASSERT_TRUE(eventually([&] { return (after = anna.queue())["queue"].size() == 3; })) << after.dump();
  EXPECT_EQ(after["queue"][2]["name"], "B1.mp3");
  EXPECT_EQ(after["you"]["waiting"], 1);
}

// One guest adds 8 songs (3 at a time, the rest as room frees, as the page
// sends picks beyond the room), two guests add 3: the play order interleaves.
TEST(FairShare, ThreeGuestsSongsPlayRoundRobin) {
  WebDrive drive;
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 0.3);
  WebServer server(drive, kFairShareOn);
  Guest anna(server.port()), ben(server.port()), cleo(server.port());
  auto add = [&](Guest& guest, const std::string& name, int number) {
    const auto answer = guest.upload({{name + ".mp3", tone(drive, number)}});
    ASSERT_TRUE(answer && answer->status == 200) << name << ": " << (answer ? answer->body : "no answer");
  };
  for (int i = 1; i <= 3; ++i) add(anna, "A" + std::to_string(i), i);
  for (int i = 1; i <= 3; ++i) add(ben, "B" + std::to_string(i), 10 + i);
  for (int i = 1; i <= 3; ++i) add(cleo, "C" + std::to_string(i), 20 + i);
  ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment(), drive.root(), drive.work() / "service.log", false);
  int anna_sent = 3;
  ASSERT_TRUE(eventually([&] {
    if (anna_sent < 8 && anna.queue()["you"]["room"].get<int>() > 0) {
      ++anna_sent;
      add(anna, "A" + std::to_string(anna_sent), anna_sent);
    }
    return started_songs(drive).size() == 14;
  }, 120s)) << read_file(drive.queue() / "history.txt");
  const auto order = started_songs(drive);
  std::string shown;
  for (const auto& name : order) shown += name.substr(0, name.size() - 4) + " ";
  std::cout << "play order: " << shown << '\n';
  EXPECT_EQ(order, (std::vector<std::string>{"A1.mp3", "B1.mp3", "C1.mp3", "A2.mp3", "B2.mp3", "C2.mp3", "A3.mp3",
                                              "B3.mp3", "C3.mp3", "A4.mp3", "A5.mp3", "A6.mp3", "A7.mp3", "A8.mp3"}));
}

}  // namespace
}  // namespace cuedeck::testing
