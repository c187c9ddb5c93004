// Resolution of DOS paths on a temporary drive: case, current directory,
// the root as the limit of "..", links out of the drive, name collisions.
#include "dos/dos_names.h"
#include "dos/drive.h"
#include "dos/folder_listing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>

#include "support/temp_drive.h"

namespace cuedeck::dos {
namespace {

using testing::TempDrive;
using testing::WorkingDirectory;

// `temp_` is declared before `drive_` because the drive is built from its root. The tests compare
// results with paths made from `temp_`, which holds only while that root is itself free of links,
// since the drive resolves its own.
class DriveTest : public ::testing::Test {
 protected:
  DriveTest() : drive_(temp_.root()) {
    temp_.make_folder("mp3serv/playing");
    temp_.make_folder("mp3serv/upload");
  }
  TempDrive temp_;
  Drive drive_;
};

TEST_F(DriveTest, FindsPathsWithoutRegardToCase) {
  // The host name is in upper case and the lookups are not, so a lookup that passed the name
  // straight to a case-sensitive file system would fail.
  const auto song = temp_.make_file("mp3serv/playing/PLAYING.MP3", "x");
  EXPECT_EQ(drive_.find("c:\\mp3serv\\playing\\playing.mp3"), song);
  EXPECT_EQ(drive_.find("C:\\MP3SERV\\Playing\\playing.mp3"), song);
  EXPECT_EQ(drive_.find("\\mp3serv\\playing\\playing.mp3"), song);
  EXPECT_EQ(drive_.find("c:/mp3serv/playing/playing.mp3"), song);
  EXPECT_EQ(drive_.find("c:\\mp3serv"), temp_ / "mp3serv");
  EXPECT_EQ(drive_.find("c:\\"), temp_.root());
  EXPECT_EQ(drive_.find("c:\\mp3serv\\playing\\other.mp3"), std::nullopt);
  // A missing folder on the way and a missing file both come out of find as nullopt; only locate
  // tells why, as checked below for the drive letter.
  EXPECT_EQ(drive_.find("c:\\nowhere\\playing.mp3"), std::nullopt);
  std::string error;
  EXPECT_EQ(drive_.locate("d:\\mp3serv", &error), std::nullopt);
  EXPECT_EQ(error, "Invalid drive: only C: exists");
}

TEST_F(DriveTest, RelativeNamesStartAtTheWorkingDirectory) {
  const auto song = temp_.make_file("mp3serv/playing/playing.mp3", "x");
  const auto intro = temp_.make_file("mp3serv/intro.dat", "x");
  // The working directory changes after the drive was built, so this also shows that the drive
  // does not remember the one it started with.
  WorkingDirectory cwd(temp_ / "mp3serv/playing");
  EXPECT_FALSE(drive_.current_directory().outside_drive);
  EXPECT_EQ(drive_.find("Playing.mp3"), song);
  EXPECT_EQ(drive_.find("..\\intro.dat"), intro);
  // A drive letter without a backslash is still a relative name.
  EXPECT_EQ(drive_.find("c:playing.mp3"), song);
  EXPECT_EQ(drive_.find(".\\..\\playing\\.\\playing.mp3"), song);
}

TEST_F(DriveTest, DotDotStopsAtTheRoot) {
  const auto top = temp_.make_file("top.txt", "x");
  WorkingDirectory cwd(temp_ / "mp3serv/upload");
  EXPECT_EQ(drive_.find("..\\..\\..\\..\\..\\top.txt"), top);
  EXPECT_EQ(drive_.find("c:\\..\\..\\top.txt"), top);
  // The file does not exist, yet locate succeeds and reports where it would go.
  auto location = drive_.locate("..\\..\\..\\..\\new.txt");
  ASSERT_TRUE(location);
  EXPECT_EQ(location->folder, temp_.root());
  EXPECT_EQ(location->name, "new.txt");
}

TEST_F(DriveTest, OutsideWorkingDirectoryCountsAsTheRoot) {
  // The parent of the root contains the drive but is not within it.
  WorkingDirectory cwd(temp_.root().parent_path());
  EXPECT_TRUE(drive_.current_directory().outside_drive);
  EXPECT_EQ(drive_.current_directory().folder, temp_.root());
  EXPECT_EQ(drive_.find("mp3serv"), temp_ / "mp3serv");
}

TEST_F(DriveTest, LinksLeadingOutsideAreNotFollowed) {
  TempDrive outside;
  outside.make_file("secret.mp3", "s");
  // Three links: a folder and a file that lead out of the drive, and a folder that stays inside.
  // The last keeps the test from passing when links are simply refused.
  std::filesystem::create_directory_symlink(outside.root(), temp_ / "mp3serv/out");
  std::filesystem::create_symlink(outside / "secret.mp3", temp_ / "mp3serv/secret.mp3");
  std::filesystem::create_directory_symlink(temp_ / "mp3serv/playing", temp_ / "mp3serv/inside");
  temp_.make_file("mp3serv/playing/song.mp3", "x");
  // Refused by locate while it walks the folders, so even a name that does not exist behind the
  // link gives nullopt in the next check.
  EXPECT_EQ(drive_.find("c:\\mp3serv\\out\\secret.mp3"), std::nullopt);
  EXPECT_EQ(drive_.locate("c:\\mp3serv\\out\\x"), std::nullopt);
  // Here locate finds the link as the last entry, and it is the call to contains in find that
  // refuses it.
  EXPECT_EQ(drive_.find("c:\\mp3serv\\secret.mp3"), std::nullopt);
  EXPECT_FALSE(drive_.contains(temp_ / "mp3serv/secret.mp3"));
  EXPECT_TRUE(drive_.find("c:\\mp3serv\\inside\\song.mp3"));
}

TEST_F(DriveTest, ExactNameBeforeOtherCaseAndOlderBeforeNewer) {
  // Needs a host file system that tells case apart; otherwise the second name would open the first
  // file. The order of creation matters too, as the upper-case file must be the older one.
  const auto upper = temp_.make_file("mp3serv/SONG.MP3", "1");
  const auto lower = temp_.make_file("mp3serv/song.mp3", "2");
  EXPECT_EQ(drive_.find("c:\\mp3serv\\song.mp3"), lower);
  EXPECT_EQ(drive_.find("c:\\mp3serv\\SONG.MP3"), upper);
  EXPECT_EQ(drive_.find("c:\\mp3serv\\Song.mp3"), upper);  // both in other case: the older
  // Names that both need stand-ins are still two names, each finding its file.
  const auto tab = temp_.make_file("mp3serv/a\tb.mp3", "3");
  const auto newline = temp_.make_file("mp3serv/a\nb.mp3", "4");
  const auto plain = temp_.make_file("mp3serv/a_b.mp3", "5");
  // Both host names come out as a_b before the tail, so only the hash of the host bytes tells them
  // apart, and the third file has a_b.mp3 as its exact name.
  EXPECT_EQ(drive_.find("c:\\mp3serv\\" + dos_name_from_host("a\tb.mp3")), tab);
  EXPECT_EQ(drive_.find("c:\\mp3serv\\" + dos_name_from_host("a\nb.mp3")), newline);
  EXPECT_EQ(drive_.find("c:\\mp3serv\\a_b.mp3"), plain);
}

// A host name chosen to equal another file's tailed name keeps it; the
// file with the tail is numbered, and each is still found.
TEST_F(DriveTest, ANameMadeToLookLikeATailedOneKeepsItAndTheOtherIsNumbered) {
  const std::string tailed = dos_name_from_host("a\tb.mp3");
  const auto tab = temp_.make_file("mp3serv/a\tb.mp3", "1");
  const auto decoy = temp_.make_file("mp3serv/" + tailed, "2");
  std::vector<std::string> names;
  for (const auto& entry : match_entries(temp_ / "mp3serv", "*.mp3", true)) names.push_back(entry.dos_name);
  // Cuts off the four characters of ".mp3" and puts the number between the tail and the extension:
  // a_b~ and six hex digits, then -2.mp3.
  const std::string numbered = tailed.substr(0, tailed.size() - 4) + "-2.mp3";
  EXPECT_EQ(names, (std::vector<std::string>{numbered, tailed}));
  EXPECT_EQ(drive_.find("c:\\mp3serv\\" + tailed), decoy);
  EXPECT_EQ(drive_.find("c:\\mp3serv\\" + numbered), tab);
}

// A pattern's listing and a lookup skip the names that cannot match before
// looking at them; they must still name and order their entries as the
// whole listing does, numbering included.
TEST_F(DriveTest, PatternsAndLookupsSeeWhatTheWholeListingShows) {
  // The folder mixes the cases a shortcut could get wrong: two files competing for one tailed
  // name, a tailed name with another extension, an upper-case name, a folder that looks like a
  // song and a link to nothing.
  const std::string tailed = dos_name_from_host("a\tb.mp3");
  temp_.make_file("mp3serv/a\tb.mp3", "1");
  temp_.make_file("mp3serv/" + tailed, "2");
  temp_.make_file("mp3serv/a\nb.txt", "3");
  temp_.make_file("mp3serv/B.MP3", "4");
  temp_.make_file("mp3serv/c.txt", "5");
  std::filesystem::create_directory(temp_ / "mp3serv/d.mp3");
  std::filesystem::create_symlink("nowhere.mp3", temp_ / "mp3serv/dangling.mp3");
  const std::string numbered = tailed.substr(0, tailed.size() - 4) + "-2.mp3";
  const std::vector<FolderEntry> all = list_folder(temp_ / "mp3serv");
  for (const std::string& pattern : std::vector<std::string>{"*.mp3", "*.MP3", "*-2.mp3", "a*", "*.txt", "?.*", "*", numbered,
                                    "nothing*"}) {
    // The expected names are filtered from the whole listing, and vectors are compared, so a
    // difference in order fails as well as a missing name.
    std::vector<std::string> expected, listed;
    for (const auto& entry : all) {
      if (matches_wildcards(entry.dos_name, pattern)) expected.push_back(entry.dos_name);
    }
    for (const auto& entry : match_entries(temp_ / "mp3serv", pattern, true)) {
      listed.push_back(entry.dos_name);
    }
    EXPECT_EQ(listed, expected) << pattern;
  }
  std::vector<std::string> numbered_only;
  // No host name here contains "-2": the number arises only from the collision. A filter that
  // looked at host names or unnumbered names alone would drop the file.
  for (const auto& entry : match_entries(temp_ / "mp3serv", "*-2.mp3", true)) numbered_only.push_back(entry.dos_name);
  EXPECT_EQ(numbered_only, std::vector<std::string>{numbered});
  // A lookup: the exact name first, else the earliest equal but for case.
  std::vector<std::string> asked = {"missing.mp3", "b.mp3", "C.TXT", "D.MP3"};
  // Each listed name is asked for as it stands and in upper case, next to the fixed names above,
  // one of which matches nothing.
  for (const auto& entry : all) {
    asked.push_back(entry.dos_name);
    std::string upper = entry.dos_name;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // CP437 codes from 0x80 up can be in a plain char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    asked.push_back(upper);
  }
  for (const std::string& name : asked) {
    std::optional<std::filesystem::path> expected;
    for (const auto& entry : all) {
      if (entry.dos_name == name) {
        expected = entry.host_path();
        break;
      }
    }
    // Runs over the listing only to fill a gap left by the exact pass; once `expected` is set,
    // later entries cannot replace it, so the earliest wins.
    for (const auto& entry : all) {
      if (!expected && equal_ignoring_case(entry.dos_name, name)) expected = entry.host_path();
    }
    const auto found = find_entry(temp_ / "mp3serv", name);
    EXPECT_EQ(found ? std::optional(found->host_path()) : std::nullopt, expected) << name;
    // Exactly that name, case included, or nothing.
    std::optional<std::filesystem::path> exact;
    // For "b.mp3" this stays empty, as only B.MP3 is listed, while the lookup above finds that
    // file.
    for (const auto& entry : all) {
      if (entry.dos_name == name) exact = entry.host_path();
    }
    const auto found_exact = find_exact_entry(temp_ / "mp3serv", name);
    EXPECT_EQ(found_exact ? std::optional(found_exact->host_path()) : std::nullopt, exact) << name;
  }
}

TEST_F(DriveTest, DosPathsOfHostPaths) {
  EXPECT_EQ(drive_.dos_path_of(temp_.root()), "c:\\");
  // The two UTF-8 bytes of the accented letter become the single CP437 byte 0x82. The file is
  // never created, as the translation does not look at the disk.
  EXPECT_EQ(drive_.dos_path_of(temp_ / "mp3serv/Beyonc\xC3\xA9.mp3"), "c:\\mp3serv\\Beyonc\x82.mp3");
}

}  // namespace
}  // namespace cuedeck::dos
