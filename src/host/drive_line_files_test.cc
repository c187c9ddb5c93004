/*
 * Runs DriveLineFiles against real files in a fresh temporary folder, checking the fields read,
 * the error number of each refusal and the state left behind. Relative DOS names follow the
 * process's working directory, so the fixture moves the process into its folder and the tests
 * share that setting with change_directory. Refusals are mostly tables of names and numbers, run
 * through a helper that turns a thrown error into its number.
 */
#include "host/drive_line_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/run_time_error.h"

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

// A drive C: in a temporary folder holding the service's tree, with the
// working directory at its root for the test's time.
class LineFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/cuedeck-line-files-XXXXXX";
    root_ = ::mkdtemp(pattern);
    fs::create_directories(root_ / "mp3serv" / "upload");
    // Saved before the move below, or the way back would be lost.
    old_directory_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override {
    // Leave the folder before deleting it; otherwise the process would stand in a removed
    // directory and the next SetUp could not read its current path.
    fs::current_path(old_directory_);
    fs::remove_all(root_);
  }
  void write_file(const fs::path& relative, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // the test opens the file. Binary mode keeps each \r\n as given.
    std::ofstream(root_ / relative, std::ios::binary) << bytes;
  }
  // Returns 0 when nothing was thrown; an exception of another type passes through and fails the
  // test.
  int error_of(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const RunTimeError& e) {
      return e.number();
    }
    return 0;
  }

  fs::path root_;
  fs::path old_directory_;
};

TEST_F(LineFilesTest, ReadsTheFirstFieldOfAFileAndCloses) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  // The comma ends a field as the line end does, so this file holds three: Song, Live.mp3 and
  // EMPTY. A fourth read gives 62.
  write_file("mp3serv/playlist.txt", "Song, Live.mp3\r\nEMPTY\r\n");
  files.change_directory("c:\\mp3serv");
  EXPECT_EQ(fs::current_path(), root_ / "mp3serv");
  files.open_for_input("playlist.txt", 1);
  EXPECT_EQ(files.read_field(1), "Song");
  files.close_all_files();
  EXPECT_EQ(files.open_file_count(), 0);
  EXPECT_EQ(error_of([&] { files.read_field(1); }), 52);
  // Reopened after the close, it reads from the start again.
  files.open_for_input("C:\\MP3SERV\\PLAYLIST.TXT", 1);
  EXPECT_EQ(files.read_field(1), "Song");
  EXPECT_EQ(files.read_field(1), "Live.mp3");  // blanks skipped again
  EXPECT_EQ(files.read_field(1), "EMPTY");
  EXPECT_EQ(error_of([&] { files.read_field(1); }), 62);
}

TEST_F(LineFilesTest, OpenRefusesWithTheErrorOfEachCase) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  write_file("check.txt", "good\r\n");
  struct Case {
    const char* name;
    int expected;
  };
  // The name checks come before any lookup. A missing file gives 53 when its folder exists or none
  // is named, 76 when the folder is missing. The folder c:\mp3serv is found and gives 75 only once
  // opened.
  const Case cases[] = {
      {"", 64},
      {"*.txt", 64},
      {"check.tx?", 64},
      {"missing.txt", 53},
      {"c:\\mp3serv\\missing.txt", 53},
      {"c:\\nofolder\\check.txt", 76},
      {"d:\\check.txt", 68},
      {"LPT1:", 54},
      {"scrn:", 54},
      {"NULL:", 54},
      {"KYBD:", 68},
      {"COM1:", 68},
      {"c:\\mp3serv", 75},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { files.open_for_input(c.name, 1); }), c.expected)
        << c.name;
    // A block left behind by a refusal would also turn the next case into 55, as all use number 1.
    EXPECT_EQ(files.open_file_count(), 0) << c.name;
  }
}

TEST_F(LineFilesTest, RefusesASecondOpenUnderTheSameNumber) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  write_file("check.txt", "good\r\n");
  files.open_for_input("check.txt", 1);
  EXPECT_EQ(error_of([&] { files.open_for_input("check.txt", 1); }), 55);
  EXPECT_EQ(files.read_field(1), "good");  // the first stays open and intact
  // The same file under another number gets its own block, with its own handle and buffer.
  files.open_for_input("check.txt", 2);
  EXPECT_EQ(files.open_file_count(), 2);
  files.close_all_files();
  EXPECT_EQ(files.open_file_count(), 0);
  files.close_all_files();  // nothing open: nothing happens
}

TEST_F(LineFilesTest, ReadsAFileThatIsEmptyOrLong) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  write_file("empty.txt", "");
  files.open_for_input("empty.txt", 1);
  // Opening an empty file succeeds; the end shows only at the first read.
  EXPECT_EQ(error_of([&] { files.read_field(1); }), 62);
  files.close_all_files();

  // With the two blanks before it, the field ends at byte 302, so it runs across three buffers of
  // 128 bytes.
  const std::string line(300, 'n');
  write_file("long.txt", "  " + line + "\r\nEMPTY\r\n");
  files.open_for_input("long.txt", 1);
  EXPECT_EQ(files.read_field(1), line);
  EXPECT_EQ(files.read_field(1), "EMPTY");
}

TEST_F(LineFilesTest, ChangeDirectoryRefusesWildcardsAndMissingFolders) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  write_file("check.txt", "good");
  struct Case {
    const char* path;
    int expected;
  };
  // A path that leads to a file gives 76 like a missing one, because only a directory counts as
  // found.
  const Case cases[] = {
      {"c:\\mp3s*", 76},       {"c:\\mp3serv\\upl?ad", 76},
      {"c:\\missing", 76},     {"c:\\mp3serv\\missing\\x", 76},
      {"c:\\check.txt", 76},   {"", 76},
      {"d:\\mp3serv", 68},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of([&] { files.change_directory(c.path); }), c.expected)
        << c.path;
    EXPECT_EQ(fs::current_path(), root_) << c.path;
  }
  files.change_directory("C:\\MP3SERV\\UPLOAD");
  EXPECT_EQ(fs::current_path(), root_ / "mp3serv" / "upload");
  files.change_directory("..");
  EXPECT_EQ(fs::current_path(), root_ / "mp3serv");
}

// A missing folder is named as the operator would make it: under the
// folders that are there, as the host spells them, in the service's case.
TEST_F(LineFilesTest, AMissingFolderNamesTheHostFolderToCreate) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  fs::create_directories(root_ / "Music");
  const std::string host = fs::canonical(root_).string();
  struct Case {
    std::function<void()> operation;
    std::string expected;
  };
  // Existing folders appear in the host's spelling and the missing rest as typed: MUSIC\New\deep
  // becomes Music/New/deep. The open case names only the folder part, not the file.
  const Case cases[] = {
      {[&] { files.change_directory("c:\\mp3serv\\playing"); },
       "c:\\mp3serv\\playing: the folder " + host + "/mp3serv/playing does not exist; create it"},
      {[&] { files.change_directory("C:\\MUSIC\\New\\deep"); },
       "C:\\MUSIC\\New\\deep: the folder " + host + "/Music/New/deep does not exist; create it"},
      {[&] { files.change_directory("mp3serv\\..\\music\\x"); },
       "mp3serv\\..\\music\\x: the folder " + host + "/Music/x does not exist; create it"},
      {[&] { files.open_for_input("c:\\nofolder\\check.txt", 1); },
       "c:\\nofolder: the folder " + host + "/nofolder does not exist; create it"},
  };
  for (const Case& c : cases) {
    try {
      c.operation();
      // Without this, an operation that threw nothing would pass unnoticed.
      ADD_FAILURE() << "no error for " << c.expected;
    } catch (const RunTimeError& error) {
      EXPECT_EQ(error.number(), 76) << c.expected;
      EXPECT_EQ(error.concerns(), c.expected);
    }
  }
}

// The capitals are for the checks only: the file or folder of the very
// name given is the one the commands wrote, even beside a case twin.
TEST_F(LineFilesTest, TheNameAsGivenWinsOverACaseTwin) {
  dos::Drive drive(root_);
  DriveLineFiles files(drive);
  // Needs a host file system that tells case apart; otherwise the second write below would replace
  // the first file.
  fs::create_directories(root_ / "MP3SERV");
  write_file("mp3serv/playlist.txt", "fresh.mp3\r\n");
  write_file("mp3serv/PLAYLIST.TXT", "stale.mp3\r\n");
  files.change_directory("c:\\mp3serv");
  EXPECT_EQ(fs::current_path(), root_ / "mp3serv");
  files.open_for_input("playlist.txt", 1);
  EXPECT_EQ(files.read_field(1), "fresh.mp3");
  files.close_all_files();
  files.open_for_input("PLAYLIST.TXT", 1);
  EXPECT_EQ(files.read_field(1), "stale.mp3");
}

TEST(PreparedName, IsCapitalsCutTo255) {
  // The bytes of é lie outside a-z and stay as they are.
  EXPECT_EQ(prepared_name("c:\\mp3serv\\é.txt"), "C:\\MP3SERV\\é.TXT");
  EXPECT_EQ(prepared_name(std::string(300, 'a')), std::string(255, 'A'));
}

}  // namespace
}  // namespace cuedeck
