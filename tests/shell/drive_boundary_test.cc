// No command line reaches outside the drive folder: "..", full host paths
// and links that lead out.
#include "support/interpreter_run.h"

namespace cuedeck::testing {
namespace {

using testing::TempDrive;
namespace fs = std::filesystem;

// Places the drive one level inside a larger temporary folder, so that anything leaking out of it
// lands where the tests can see it. The fixture puts a secret file outside and three links inside
// the drive: to the outside folder, to the secret and to a file that does not exist. Tests run
// command lines from within or outside the drive and then compare what lies on both sides.
class DriveBoundary : public ::testing::Test {
 protected:
  DriveBoundary() : drive_(outside_ / "drive"), cmd_(drive_) {
    fs::create_directories(drive_ / "mp3serv");
    outside_.make_file("secret.mp3", "secret");
    fs::create_directory_symlink(outside_.root(), drive_ / "mp3serv/out");
    fs::create_symlink(outside_ / "secret.mp3", drive_ / "mp3serv/link.mp3");
    // The target is missing on purpose: a write that followed this link would create planted.txt
    // outside.
    fs::create_symlink(outside_ / "planted.txt", drive_ / "mp3serv/planted.txt");
  }
  TempDrive outside_;
  fs::path drive_;
  Interpreter cmd_;
};

TEST_F(DriveBoundary, DotDotAndHostPathsStayInside) {
  // From mp3serv the first ".." reaches the drive root and the other three have no further effect,
  // so the file lands in the root and the command succeeds.
  EXPECT_EQ(cmd_.run(drive_ / "mp3serv", "echo x>..\\..\\..\\..\\escaped.txt").status, 0);
  EXPECT_TRUE(fs::exists(drive_ / "escaped.txt"));
  const std::string host_path = (outside_ / "host.txt").string();
  cmd_.run(drive_ / "mp3serv", "echo x>" + host_path);
  EXPECT_FALSE(fs::exists(outside_ / "host.txt"));
  cmd_.run(drive_ / "mp3serv", "del ..\\..\\secret.mp3");
  EXPECT_TRUE(fs::exists(outside_ / "secret.mp3"));
}

TEST_F(DriveBoundary, LinksLeadingOutAreNotFollowedForWritingMovingOrDeleting) {
  // Taken before the loop, so one comparison at the end covers the effects of all the lines,
  // including those that failed halfway.
  auto outside_before = snapshot(outside_.root());
  for (const std::string line :
       {"echo x>out\\new.txt", "echo x>>planted.txt", "del out\\*.mp3", "del out\\secret.mp3",
        "move out\\secret.mp3 c:\\mp3serv", "move *.mp3 out", "attrib +r link.mp3",
        "ren out\\secret.mp3 x.mp3", "dir /b out\\*.mp3>c:\\mp3serv\\list.txt"}) {
    const RunResult run = cmd_.run(drive_ / "mp3serv", line);
    EXPECT_NE(run.status, 0) << line;
  }
  auto outside_after = snapshot(outside_.root());
  // The drive itself lies in the outside folder here; only the rest counts.
  std::erase_if(outside_after, [](const auto& item) { return item.first.rfind("drive", 0) == 0; });
  std::erase_if(outside_before, [](const auto& item) { return item.first.rfind("drive", 0) == 0; });
  EXPECT_EQ(outside_after, outside_before);
  EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));
  EXPECT_EQ(TempDrive::read(outside_ / "secret.mp3"), "secret");
  // Changing permissions through a link normally acts on its target, so attrib +r on link.mp3
  // could have made the secret read-only.
  EXPECT_EQ(fs::status(outside_ / "secret.mp3").permissions() & fs::perms::owner_write,
            fs::perms::owner_write);
  // Deleting the link itself removes only the link.
  EXPECT_EQ(cmd_.run(drive_ / "mp3serv", "del link.mp3").status, 0);
  EXPECT_FALSE(fs::is_symlink(drive_ / "mp3serv/link.mp3"));
  EXPECT_TRUE(fs::exists(outside_ / "secret.mp3"));
}

TEST_F(DriveBoundary, WorkingFolderOutsideTheDriveCountsAsTheRoot) {
  const RunResult run = cmd_.run(outside_.root(), "echo x>inside.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("outside drive C:"), std::string::npos);
  EXPECT_TRUE(fs::exists(drive_ / "inside.txt"));
  EXPECT_FALSE(fs::exists(outside_ / "inside.txt"));
}

}  // namespace
}  // namespace cuedeck::testing
