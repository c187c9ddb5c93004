// Uploaded names that a command line could misread, taken through the
// jukebox's whole road: intake, listing, read back, song move, history
// line, attrib, rename and delete, each exactly that file, with nothing
// else on the drive touched and nothing run.
#include <sys/stat.h>

#include "dos/command_quoting.h"
#include "support/interpreter_run.h"
#include "support/hostile_names.h"

namespace cuedeck::testing {
namespace {

using testing::TempDrive;
namespace fs = std::filesystem;

using testing::HostileName;
using testing::hostile_names;

// The names as the jukebox's field reader would hand them back from a
// listing line.
std::string listing_line(const std::string& listed) {
  // A comma would split the field and a leading space could be lost, so such names are expected in
  // quotes: a,b.mp3 is listed as "a,b.mp3", while ab.mp3 stays bare. The name must not be empty,
  // because front() needs a first character.
  const bool quoted = listed.find(',') != std::string::npos || listed.front() == ' ';
  return quoted ? "\"" + listed + "\"" : listed;
}

// Runs once for each entry of the table. An entry has two spellings: host is the name on disk, and
// listed is the one the interpreter shows and accepts.
class HostileNames : public ::testing::TestWithParam<HostileName> {
 protected:
  HostileNames() : cmd_(drive_.root()) {
    for (auto folder : {"mp3serv/upload", "mp3serv/playing", "other"}) drive_.make_folder(folder);
    drive_.make_file("mp3serv/intro.dat", "intro");
    // Near misses for the pattern: these names contain or resemble a song's but do not end in
    // .mp3, so intake must leave them in place.
    drive_.make_file("mp3serv/upload/keep.txt", "keep");
    drive_.make_file("mp3serv/upload/keep.mp3.txt", "keep");
    drive_.make_file("other/other.mp3", "other");
    drive_.make_file("other/PWNED.mp3.bak", "bystander");
    // Nothing but the interpreter's own commands may run.
    cmd_.set("PATH", "/nonexistent");
  }

  // Expects success from every line, so a step that should fail has to call cmd_.run directly, as
  // the delete of a read-only song does.
  RunResult in(std::string_view folder, const std::string& line) {
    const RunResult run = cmd_.run(drive_ / folder, line);
    EXPECT_EQ(run.status, 0) << line << "\n" << run.err;
    return run;
  }

  TempDrive drive_;
  Interpreter cmd_;
};

TEST_P(HostileNames, TakenThroughTheWholeRoadExactly) {
  const HostileName& name = GetParam();
  // Taken before the song exists. By the end the song must be gone and everything else unchanged,
  // so the two snapshots have to match.
  const auto bystanders = snapshot(drive_.root());
  // The name is part of the contents, so a later read proves which file was moved and not just
  // that some file arrived.
  const std::string contents = "song:" + name.host;
  drive_.make_file("mp3serv/upload/" + name.host, contents);

  in("mp3serv/upload", "move *.mp3 c:\\mp3serv>nul");
  EXPECT_EQ(TempDrive::read(drive_ / "mp3serv" / name.host), contents);

  in("mp3serv", "dir *.mp3 /b>playlist.txt");
  in("mp3serv", "echo EMPTY>>c:\\mp3serv\\playlist.txt");
  const std::string playlist = TempDrive::read(drive_ / "mp3serv/playlist.txt");
  EXPECT_EQ(playlist, listing_line(name.listed) + "\r\nEMPTY\r\n");
  // From here on the commands use the name read back from the listing, not the one on disk, so a
  // listing that loses a character makes the next step fail.
  const std::string song = first_field(playlist);
  EXPECT_EQ(song, name.listed);

  const std::string quoted = dos::quote_argument(song);
  in("mp3serv", "move " + quoted + " c:\\mp3serv\\playing>nul");
  EXPECT_EQ(TempDrive::read(drive_ / "mp3serv/playing" / name.host), contents);
  in("mp3serv", "echo 12-24-1999 18:05:33 Started Playing: " + quoted + ">>history.txt");

  in("mp3serv/playing", "attrib +r " + quoted);
  EXPECT_EQ(fs::status(drive_ / "mp3serv/playing" / name.host).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The read-only flag has to stop the delete; otherwise the steps after it would have no song to
  // work on.
  EXPECT_NE(cmd_.run(drive_ / "mp3serv/playing", "del " + quoted).status, 0);
  in("mp3serv/playing", "attrib -r " + quoted);
  in("mp3serv/playing", "rename *.mp3 playing.mp3>nul");
  EXPECT_EQ(TempDrive::read(drive_ / "mp3serv/playing/playing.mp3"), contents);
  in("mp3serv/playing", "attrib *.mp3 -r");
  in("mp3serv/playing", "del playing.mp3>nul");
  in("mp3serv", "echo 12-24-1999 18:09:02 Destroyed " + quoted + ">>c:\\mp3serv\\history.txt");

  // The same name deleted by name, where it was queued.
  drive_.make_file("mp3serv/" + name.host, contents);
  in("mp3serv", "del " + quoted + ">nul");

  auto after = snapshot(drive_.root());
  // Erasing must remove exactly one entry, which proves that the file was written and also takes
  // it out of the comparison with the earlier snapshot.
  EXPECT_EQ(after.erase("mp3serv/history.txt"), 1u);
  EXPECT_EQ(after.erase("mp3serv/playlist.txt"), 1u);
  EXPECT_EQ(after, bystanders);
  EXPECT_EQ(TempDrive::read(drive_ / "mp3serv/history.txt"),
            "12-24-1999 18:05:33 Started Playing: " + name.listed + "\r\n" +
                "12-24-1999 18:09:02 Destroyed " + name.listed + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(Table, HostileNames, ::testing::ValuesIn(hostile_names()),
                         [](const ::testing::TestParamInfo<HostileName>& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // index stands in for the hostile name.
                           return "name" + std::to_string(info.index);
                         });

TEST(HostileNameCollisions, NamesThatDifferInCaseOrTranslateAlikeStayApart) {
  TempDrive drive;
  drive.make_folder("mp3serv/playing");
  Interpreter cmd(drive.root());
  drive.make_file("mp3serv/Case.mp3", "first");
  drive.make_file("mp3serv/CASE.mp3", "second");
  drive.make_file("mp3serv/a\tb.mp3", "third");
  drive.make_file("mp3serv/a\nb.mp3", "fourth");
  cmd.run(drive / "mp3serv", "dir *.mp3 /b>playlist.txt");
  // Tab and newline both show as an underscore, so a_b.mp3 alone would fit two files; the part
  // after the tilde differs and keeps them apart.
  const std::string tab = "a_b~20578F.mp3";
  const std::string newline = "a_b~395B4D.mp3";
  EXPECT_EQ(TempDrive::read(drive / "mp3serv/playlist.txt"),
            "Case.mp3\r\nCASE.mp3\r\n" + tab + "\r\n" + newline + "\r\n");
  // Each listed name moves the file it came from, whatever the order.
  const std::pair<std::string, std::string> moves[] = {
      {"CASE.mp3", "second"}, {newline, "fourth"}, {"Case.mp3", "first"}, {tab, "third"}};
  // The order differs from the listing's, so a name that resolved to the wrong one of a similar
  // pair would move the wrong contents.
  for (const auto& [listed, contents] : moves) {
    EXPECT_EQ(cmd.run(drive / "mp3serv", "move " + dos::quote_argument(listed) + " c:\\mp3serv\\playing>nul").status, 0);
    bool found = false;
    // Searches by contents because the name on disk can differ from the listed one.
    for (const auto& entry : fs::directory_iterator(drive / "mp3serv/playing")) {
      found = found || TempDrive::read(entry.path()) == contents;
    }
    EXPECT_TRUE(found) << listed << " should have moved " << contents;
  }
  // The translated name is only for showing and typing: the moved file keeps its real tab.
  EXPECT_EQ(TempDrive::read(drive / "mp3serv/playing/a\tb.mp3"), "third");
}

}  // namespace
}  // namespace cuedeck::testing
