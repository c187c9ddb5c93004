// Files the intake leaves in the upload folder for good, beside the real
// service: the page does not list them as songs to come, and the guest who
// sent one is told why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <thread>

#include "support/web_guest.h"
#include "support/web_process.h"
#include "support/file_text.h"
#include "support/eventually.h"

namespace cuedeck::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 65534;  // nobody: the service must take a copy, and looks inside

bool lists(const json& state, const std::string& name) {
  for (const auto& song : state["queue"]) {
    if (song["name"] == name) return true;
  }
  return false;
}

TEST(IntakeRefusals, AFileThatIsNoSongLeavesTheQueueOnceRefused) {
  WebDrive drive;
  const std::string tone = encoded_tone(drive.work(), 1);
  std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << tone;
  std::ofstream(drive.upload() / "First.mp3", std::ios::binary) << tone;
  std::ofstream(drive.upload() / "Second.mp3", std::ios::binary) << tone;
  const fs::path junk = drive.upload() / "Junk.mp3";
  std::ofstream(junk, std::ios::binary) << std::string(4096, 'x');
  ASSERT_EQ(::chown(junk.c_str(), kOtherUser, kOtherUser), 0);
  WebServer web(drive);
  Guest guest(web.port());
  ASSERT_TRUE(eventually([&] { return lists(guest.queue(), "Junk.mp3"); })) << "on its way in until refused";

  ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment({"TEST_PLAYER_SECONDS=8"}), drive.root(),
                       drive.work() / "service.log", false);
  json state;
  ASSERT_TRUE(eventually([&] {
    state = guest.queue();
    return state["now_playing"].is_object() && !lists(state, "Junk.mp3");
  })) << state.dump() << read_file(drive.work() / "service.log");
  EXPECT_TRUE(lists(state, "Second.mp3")) << state.dump();
  EXPECT_EQ(state["queue_total"], 1) << state.dump();
  EXPECT_TRUE(fs::exists(junk)) << "left where it was";
  EXPECT_TRUE(state["you"]["notices"].empty()) << "no guest sent it";
}

// How a guest's song, once in the upload folder, comes to be refused; the
// reason the guest is told.
struct Spoiling {
  const char* what;
  bool shared_upload_folder;
  void (*spoil)(const fs::path& song, const fs::path& elsewhere);
  const char* reason;
};

void link_elsewhere(const fs::path& song, const fs::path& elsewhere) {
  ASSERT_EQ(::link(song.c_str(), elsewhere.c_str()), 0);
  ASSERT_EQ(::lchown(elsewhere.c_str(), kOtherUser, kOtherUser), 0);
}

// The same file (its inode and birth, so still the guest's) made junk and
// another user's: the intake looks inside before it takes a copy.
void make_junk(const fs::path& song, const fs::path&) {
  std::ofstream(song, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
  ASSERT_EQ(::chown(song.c_str(), kOtherUser, kOtherUser), 0);
}

TEST(IntakeRefusals, TheGuestWhoseUploadIsRefusedIsToldWhy) {
  const Spoiling cases[] = {
      // Others may write the upload folder: a file with another hard link
      // (which may lie anywhere) stays there.
      {"another hard link", true, link_elsewhere, "a file with another hard link"},
      {"no song", false, make_junk, nullptr},
  };
  for (const auto& spoiling : cases) {
    SCOPED_TRACE(spoiling.what);
    WebDrive drive;
    if (spoiling.shared_upload_folder) fs::permissions(drive.upload(), fs::perms::all);
    std::ofstream(drive.queue() / "intro.dat", std::ios::binary) << encoded_tone(drive.work(), 0.3);
    WebServer web(drive);
    Guest anna(web.port());
    Guest bert(web.port());
    ASSERT_EQ(anna.upload({{"Spoilt.mp3", encoded_tone(drive.work(), 1)}})->status, 200);
    const fs::path song = drive.upload() / "Spoilt.mp3";
    ASSERT_TRUE(eventually([&] { return fs::exists(song); }));
    spoiling.spoil(song, drive.work() / "elsewhere.mp3");

    ChildProgram service = start_logged(WebDrive::bin("cuedeck"), drive.environment(), drive.root(), drive.work() / "service.log",
                         false);
    json notices;
    ASSERT_TRUE(eventually([&] { return !(notices = anna.queue()["you"]["notices"]).empty(); }))
        << read_file(drive.work() / "service.log");
    ASSERT_EQ(notices.size(), 1u) << notices.dump();
    const std::string told = notices[0];
    const std::string opening = "\u201cTest Tone\u201d was refused by the jukebox and will not play: ";
    EXPECT_TRUE(told.starts_with(opening)) << told;
    if (spoiling.reason) {
      EXPECT_EQ(told, opening + spoiling.reason + ".");
    }
    EXPECT_GT(told.size(), opening.size() + 1) << "with the reason";
    const json state = anna.queue();
    EXPECT_FALSE(lists(state, "Spoilt.mp3")) << state.dump();
    EXPECT_EQ(state["you"]["waiting"], 0) << "no longer counted against the guest's limit";
    EXPECT_TRUE(bert.queue()["you"]["notices"].empty());
    ASSERT_TRUE(eventually([&] { return fs::exists(drive.queue() / ".cuedeck-reported"); }))
        << read_file(drive.work() / "service.log");
    EXPECT_EQ(anna.queue()["you"]["notices"].size(), 1u) << "told once";
    EXPECT_TRUE(fs::exists(song)) << "the intake left it";
  }
}

}  // namespace
}  // namespace cuedeck::testing
