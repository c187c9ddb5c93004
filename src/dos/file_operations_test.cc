// File operations on a temporary drive: appends, redirection targets,
// moves that never overwrite, the settle time, delete, attrib and listing
// order.
#include "dos/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "dos/folder_listing.h"
#include "support/temp_drive.h"
#include "support/test_song.h"

namespace cuedeck::dos {
namespace {

using testing::TempDrive;
using testing::WorkingDirectory;
namespace fs = std::filesystem;

// Because drive_ has a settle time of zero, a file made a moment earlier can be moved at once.
// Bare names such as "log.txt" are looked up in temp_.root() through cwd_, while names starting
// with "c:\\" reach the same folder through drive_.
class FileOperationsTest : public ::testing::Test {
 protected:
  FileOperationsTest() : drive_(temp_.root(), std::chrono::seconds(0)), cwd_(temp_.root()) {
    temp_.make_folder("mp3serv/playing");
  }

  // Declared first because drive_ and cwd_ are both built from temp_.root(). Members are destroyed
  // in reverse order, so the folder also outlives them.
  TempDrive temp_;
  Drive drive_;
  WorkingDirectory cwd_;
};

TEST_F(FileOperationsTest, AppendLineCreatesThenAppendsWithCrLf) {
  ASSERT_TRUE(append_line(drive_, "c:\\mp3serv\\history.txt", "one", nullptr));
  // The second spelling differs only in case and must reach the same file. The byte 0x82 is
  // expected back unchanged, since content is not translated the way names are.
  ASSERT_TRUE(append_line(drive_, "C:\\MP3SERV\\HISTORY.TXT", "two \x82", nullptr));
  EXPECT_EQ(TempDrive::read(temp_ / "mp3serv/history.txt"), "one\r\ntwo \x82\r\n");
  // NUL is a device in any folder, so the append succeeds yet leaves nothing behind.
  ASSERT_TRUE(append_line(drive_, "c:\\mp3serv\\NUL", "gone", nullptr));
  EXPECT_FALSE(fs::exists(temp_ / "mp3serv/NUL"));
  // The exists check above sees one spelling only; the count also catches a file created under
  // another name or case.
  EXPECT_EQ(list_folder(temp_ / "mp3serv").size(), 2u);  // history.txt and playing
}

TEST_F(FileOperationsTest, AppendToReadOnlyOrMissingFolderIsReportedAndLost) {
  const auto log = temp_.make_file("log.txt", "old\r\n");
  ::chmod(log.c_str(), 0444);
  std::string error;
  EXPECT_FALSE(append_line(drive_, "log.txt", "new", &error));
  EXPECT_EQ(error, "Access denied");
  // The same string is passed again, so the second reason has to replace "Access denied".
  EXPECT_FALSE(append_line(drive_, "c:\\missing\\log.txt", "new", &error));
  EXPECT_EQ(error, "Path not found");
}

TEST_F(FileOperationsTest, RedirectionReplacesAndNeverWritesOutside) {
  temp_.make_file("check.txt", "good\r\nbad\r\n");
  {
    // This block ends the life of fd before the file is read back below.
    std::string error;
    UniqueFd fd;
    // With false for append, opening alone empties the 11 bytes already there; nothing is ever
    // written through fd.
    ASSERT_TRUE(open_for_output(drive_, "CHECK.TXT", false, &fd, &error)) << error;
    EXPECT_TRUE(fd.valid());
  }
  EXPECT_EQ(TempDrive::read(temp_ / "check.txt"), "");
  TempDrive outside;
  // The link's target does not exist, so an ordinary creating open would follow the link and make
  // stolen.txt in the other folder.
  fs::create_symlink(outside / "stolen.txt", temp_ / "dangling.txt");
  fs::create_directory_symlink(outside.root(), temp_ / "out");
  // One target is itself a link, the other passes through a linked folder. Both are opened for
  // append, so the refusal must not depend on replacing content.
  for (std::string_view target : {"dangling.txt", "out\\x.txt"}) {
    std::string error;
    UniqueFd fd;
    EXPECT_FALSE(open_for_output(drive_, target, true, &fd, &error)) << target;
    EXPECT_FALSE(fd.valid()) << target;
  }
  EXPECT_TRUE(fs::is_empty(outside.root()));
}

TEST_F(FileOperationsTest, NewNamesAreCreatedInUtf8) {
  // In the name, the single DOS byte 0x82 becomes the two UTF-8 bytes C3 A9 on the host.
  ASSERT_TRUE(append_line(drive_, "Beyonc\x82.txt", "x", nullptr));
  EXPECT_TRUE(fs::exists(temp_ / "Beyonc\xC3\xA9.txt"));
  std::string error;
  UniqueFd fd;
  EXPECT_FALSE(open_for_output(drive_, "a\"b", false, &fd, &error));
  EXPECT_EQ(error, "Invalid file name");
}

TEST_F(FileOperationsTest, MoveNeverOverwritesAndKeepsTheSource) {
  temp_.make_file("mp3serv/song.mp3", "new");
  temp_.make_file("mp3serv/playing/song.mp3", "old");
  std::string why;
  // The destination is a folder, so the file keeps its own name there and meets the existing
  // song.mp3. Both contents are read back to show that neither side changed.
  EXPECT_FALSE(move_file(drive_, "c:\\mp3serv\\song.mp3", "c:\\mp3serv\\playing", &why));
  EXPECT_EQ(why, "a file of that name already exists");
  EXPECT_EQ(TempDrive::read(temp_ / "mp3serv/song.mp3"), "new");
  EXPECT_EQ(TempDrive::read(temp_ / "mp3serv/playing/song.mp3"), "old");
  fs::remove(temp_ / "mp3serv/playing/song.mp3");
  // With the blocking file gone the same move succeeds, even with the source named in capitals.
  EXPECT_TRUE(move_file(drive_, "c:\\mp3serv\\SONG.MP3", "c:\\mp3serv\\playing", nullptr));
  EXPECT_EQ(TempDrive::read(temp_ / "mp3serv/playing/song.mp3"), "new");
  // The source left with the previous move, so this failure is about the source, while the next
  // one is about the destination folder.
  EXPECT_FALSE(move_file(drive_, "c:\\mp3serv\\song.mp3", "c:\\mp3serv\\playing", &why));
  EXPECT_EQ(why, "File not found");
  EXPECT_FALSE(move_file(drive_, "c:\\mp3serv\\playing\\song.mp3", "c:\\mp3serv\\nowhere", &why));
  EXPECT_EQ(why, "Path not found");
}

TEST_F(FileOperationsTest, FileStillBeingWrittenStaysForALaterMove) {
  // The fixture's drive counts no change as recent, so this test needs its own. With two seconds,
  // a file whose age is near zero is held back.
  const Drive settling(temp_.root(), std::chrono::seconds(2));
  const auto song = temp_.make_file("mp3serv/upload.mp3", "half");
  std::string why;
  EXPECT_FALSE(move_file(settling, "c:\\mp3serv\\upload.mp3", "c:\\mp3serv\\playing", &why));
  EXPECT_EQ(why, "still being written, left for a later move");
  EXPECT_TRUE(fs::exists(song));
  TempDrive::settle(song);
  EXPECT_TRUE(move_file(settling, "c:\\mp3serv\\upload.mp3", "c:\\mp3serv\\playing", nullptr));
}

TEST_F(FileOperationsTest, MoveAcrossFileSystemsCopiesThenRemoves) {
  const fs::path other = "/dev/shm";
  struct stat here {}, there {};
  // A rename works only within one file system, so the copying path is reached only when the two
  // device numbers differ.
  if (::stat(other.c_str(), &there) != 0 || ::stat(temp_.root().c_str(), &here) != 0 ||
      here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system at " << other;
  }
  // mkdtemp writes the generated name over the X's, so it needs a buffer it may modify.
  std::string pattern = (other / "cuedeck-move-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  // FolderEntry::at fills in only the folder and host name, which is why dos_name is set by hand.
  FolderEntry source = FolderEntry::at(temp_.make_file("far.mp3", cuedeck::testing::test_song("payload")));
  source.dos_name = "far.mp3";
  ::chmod(source.host_path().c_str(), 0640);
  fs::path moved_to;
  EXPECT_TRUE(move_entry(source, folder, {}, std::chrono::seconds(0), &moved_to, nullptr));
  EXPECT_EQ(moved_to, folder / "far.mp3");
  EXPECT_FALSE(fs::exists(source.host_path()));
  EXPECT_EQ(TempDrive::read(folder / "far.mp3"), cuedeck::testing::test_song("payload"));
  // The mode 0640 set on the source must survive the copy instead of being replaced by the
  // defaults for a new file.
  EXPECT_EQ(fs::status(folder / "far.mp3").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The first move freed this source name, so a second far.mp3 can now collide with the copy at
  // the destination.
  FolderEntry again = FolderEntry::at(temp_.make_file("far.mp3", "second"));
  again.dos_name = "far.mp3";
  std::string why;
  EXPECT_FALSE(move_entry(again, folder, {}, std::chrono::seconds(0), nullptr, &why));
  EXPECT_EQ(why, "a file of that name already exists");
  EXPECT_EQ(TempDrive::read(folder / "far.mp3"), cuedeck::testing::test_song("payload"));
  EXPECT_TRUE(fs::exists(again.host_path()));
  // This folder lies outside temp_, so the test removes it itself.
  fs::remove_all(folder);
}

// A named pipe or device under a song's name is no song: moved on, it
// would leave the next open of it (a copy to another file system, the
// player) waiting for a writer that never comes.
TEST_F(FileOperationsTest, OnlyFilesAndLinksMove) {
  const fs::path pipe = temp_ / "pipe.mp3";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  EXPECT_FALSE(move_file(drive_, "pipe.mp3", "c:\\mp3serv\\playing", nullptr));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_TRUE(fs::is_empty(temp_ / "mp3serv/playing"));
}

TEST_F(FileOperationsTest, DeleteRefusesReadOnlyAndRemovesLinksThemselves) {
  TempDrive outside;
  const auto target = outside.make_file("keep.mp3", "k");
  fs::create_symlink(target, temp_ / "link.mp3");
  const auto song = temp_.make_file("song.mp3", "s");
  // The entry is looked up anew for each step, because a FolderEntry is a snapshot and does not
  // follow later changes on disk.
  ASSERT_TRUE(set_read_only(drive_, *find_entry(temp_.root(), "song.mp3"), true, nullptr));
  EXPECT_TRUE(is_read_only(*find_entry(temp_.root(), "song.mp3")));
  std::string error;
  EXPECT_FALSE(delete_entry(*find_entry(temp_.root(), "song.mp3"), &error));
  EXPECT_EQ(error, "Access denied");
  ASSERT_TRUE(set_read_only(drive_, *find_entry(temp_.root(), "song.mp3"), false, nullptr));
  EXPECT_TRUE(delete_entry(*find_entry(temp_.root(), "song.mp3"), &error));
  EXPECT_FALSE(fs::exists(song));
  // Changing the mode through a link would alter keep.mp3 in the other folder, so it is refused.
  // The last check confirms that the target is still writable by its owner.
  EXPECT_FALSE(set_read_only(drive_, *find_entry(temp_.root(), "link.mp3"), true, &error));
  EXPECT_TRUE(delete_entry(*find_entry(temp_.root(), "link.mp3"), &error));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST_F(FileOperationsTest, ListingRunsInArrivalOrderAndARenameIntoTheFolderArrives) {
  temp_.make_folder("in");
  // b.mp3 is made before a.mp3 so that a listing sorted by name would fail the test.
  temp_.make_file("b.mp3", "");
  temp_.make_file("a.mp3", "");
  temp_.make_file("in/c.mp3", "");
  // c.mp3 was created after a.mp3 and is moved before d.mp3 exists, so its recorded arrival and
  // its change time both place it third.
  EXPECT_TRUE(move_file(drive_, "in\\c.mp3", "c:\\", nullptr));
  temp_.after_last_arrival(temp_ / "c.mp3");
  temp_.make_file("d.mp3", "");
  std::vector<std::string> names;
  for (const auto& entry : match_entries(temp_.root(), "*.MP3", true)) names.push_back(entry.dos_name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.mp3", "a.mp3", "c.mp3", "d.mp3"}));
}

// A move records the arrival its listing found, unless the file has been
// written since: then it arrived anew, and that is what the move records.
TEST_F(FileOperationsTest, AMoveRecordsTheArrivalAsItIsWhenTheFileMoves) {
  temp_.make_folder("in");
  temp_.make_file("in/kept.mp3", "1");
  temp_.make_file("in/rewritten.mp3", "2");
  const std::vector<FolderEntry> listed = list_folder(temp_ / "in");
  ASSERT_EQ(listed.size(), 2u);
  // Written after the listing, so listed[1] now holds an outdated arrival.
  temp_.make_file("in/rewritten.mp3", "2 again");
  // Read before the move, since recording the arrival and renaming both alter the inode's change
  // time.
  const std::int64_t rewritten_at = testing::change_time_ns(temp_ / "in/rewritten.mp3");
  for (const FolderEntry& entry : listed) {
    ASSERT_TRUE(move_entry(entry, temp_.root(), {}, std::chrono::seconds(0), nullptr, nullptr)) << entry.dos_name;
  }
  std::map<std::string, std::int64_t> arrivals;
  for (const FolderEntry& entry : list_folder(temp_.root())) arrivals[entry.dos_name] = entry.arrival_ns;
  ASSERT_EQ(listed[0].dos_name, "kept.mp3");
  EXPECT_EQ(arrivals["kept.mp3"], listed[0].arrival_ns);
  EXPECT_EQ(arrivals["rewritten.mp3"], rewritten_at);
  // Without this, the check above could pass even if the move had recorded the outdated arrival.
  EXPECT_GT(rewritten_at, listed[1].arrival_ns);
}

}  // namespace
}  // namespace cuedeck::dos
