// The holding's round robin and its files: the order held songs are let
// in, as guests are served, and held songs taken back after a restart.
#include "web/uploads/holding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/temp_folder.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Drives a real Holding on a temporary folder, with a guest book that outlives it as the book
// would outlive a server run. hold does what an upload does: it creates the file in the holding
// folder, hands it over, and notes guest and name under the key it gets back. The tests then
// compare the names from in_order, or close the holding and open it again.
class HoldingTest : public ::testing::Test {
 protected:
  void hold(Holding& holding, const GuestId& guest, const std::string& name) {
    std::string error;
    auto file = SongUploadFile::create(holding.folder(), &error);
    ASSERT_TRUE(file) << error;
    ASSERT_TRUE(file->write(name, &error) && file->finish(&error)) << error;
    const auto key = holding.hold(*file, guest, name, &error);
    ASSERT_TRUE(key) << error;
    SongNote note;
    // Drops ".mp3", which open adds again: "Second.mp3" is noted as "Second".
    note.given_name = name.substr(0, name.size() - 4);
    guests_.record(guest, *key, note);
    keys_[name] = *key;
  }
  static std::vector<std::string> order(const Holding& holding) {
    std::vector<std::string> names;
    for (const auto& song : holding.in_order()) names.push_back(song.name);
    return names;
  }
  std::unique_ptr<Holding> open() {
    std::string error;
    auto holding = Holding::open(folder_.path() / "holding", guests_, &error);
    EXPECT_TRUE(holding) << error;
    return holding;
  }

  cuedeck::testing::TempFolder folder_{"holding"};
  GuestBook guests_{100};
  std::map<std::string, SongKey> keys_;
  const GuestId anna = std::string(32, 'a'), ben = std::string(32, 'b'), cleo = std::string(32, 'c');
};

TEST_F(HoldingTest, RoundRobinTheGuestServedLongestAgoFirst) {
  auto holding = open();
  for (const char* name : {"A1.mp3", "A2.mp3", "A3.mp3", "A4.mp3"}) hold(*holding, anna, name);
  hold(*holding, ben, "B1.mp3");
  hold(*holding, ben, "B2.mp3");
  hold(*holding, cleo, "C1.mp3");
  // Songs are numbered as they came: Anna 1 to 4, Ben 5 and 6, Cleo 7. No one has been served, so
  // the first round goes by number, and Anna's last two follow once the others run out.
  EXPECT_EQ(order(*holding), (std::vector<std::string>{"A1.mp3", "B1.mp3", "C1.mp3", "A2.mp3", "B2.mp3", "A3.mp3",
                                                        "A4.mp3"}));
  // Anna's first let in: Ben and Cleo, never served, go before her next.
  ASSERT_TRUE(holding->release(keys_["A1.mp3"], true));
  hold(*holding, anna, "A5.mp3");
  // Anna was served at clock 1. Ben and Cleo go first and are counted at 2 and 3 in the forecast,
  // so Anna's A2 comes before Ben's B2.
  EXPECT_EQ(order(*holding), (std::vector<std::string>{"B1.mp3", "C1.mp3", "A2.mp3", "B2.mp3", "A3.mp3", "A4.mp3",
                                                        "A5.mp3"}));
  // A song removed is no one's turn; removing does not count as served.
  ASSERT_TRUE(holding->release(keys_["B1.mp3"], false));
  EXPECT_FALSE(holding->release(keys_["B1.mp3"], false));
  // Ben still counts as never served, so B2, number 6, goes before C1, number 7.
  EXPECT_EQ(order(*holding), (std::vector<std::string>{"B2.mp3", "C1.mp3", "A2.mp3", "A3.mp3", "A4.mp3", "A5.mp3"}));
  // A latecomer goes before every guest served already.
  hold(*holding, std::string(32, 'd'), "D1.mp3");
  // B2, C1 and D1 tie as never served and go by their numbers 6, 7 and 9.
  EXPECT_EQ(order(*holding), (std::vector<std::string>{"B2.mp3", "C1.mp3", "D1.mp3", "A2.mp3", "A3.mp3", "A4.mp3",
                                                        "A5.mp3"}));
}

TEST_F(HoldingTest, HeldSongsAreTakenBackAfterARestartWithTheirGuests) {
  {
    auto holding = open();
    hold(*holding, anna, "First.mp3");
    hold(*holding, ben, "Second.mp3");
    // Releasing deletes the file too, so only the second song is there to be taken back.
    ASSERT_TRUE(holding->release(keys_["First.mp3"], true));
  }
  // A stray file in the folder must not turn up as a held song.
  std::ofstream(folder_.path() / "holding" / "not a held song.txt") << "x";
  auto again = open();
  const auto held = again->in_order();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].guest, ben);
  EXPECT_EQ(held[0].name, "Second.mp3");
  EXPECT_EQ(held[0].key, keys_["Second.mp3"]);
  hold(*again, anna, "Third.mp3");
  // Second.mp3 kept number 2, so numbering must go on from 3.
  EXPECT_NE(keys_["Third.mp3"], keys_["Second.mp3"]) << "a number taken again after the restart";
  EXPECT_EQ(fs::status(folder_.path() / "holding").permissions() & fs::perms::all, fs::perms::owner_all);
}

}  // namespace
}  // namespace cuedeck::web
