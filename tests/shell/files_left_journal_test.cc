// The journal's line for a file a move leaves for good: written by the
// interpreter itself, once per file while the service runs, again once the
// file has changed, and every time where the memory could be forged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/interpreter_run.h"

namespace cuedeck::testing {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

class FilesLeftJournal : public ::testing::Test {
 protected:
  FilesLeftJournal() : interpreter_(temp_.root()) {
    temp_.make_folder("mp3serv/upload");
    ::chmod((temp_ / "mp3serv").c_str(), 0755);
    journal_ = ::open((temp_ / "journal.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    interpreter_.set("CUEDECK_JOURNAL_FD", std::to_string(journal_));
    // Not a song, and a second link makes the move take a copy, which
    // checks it: it stays in the upload folder for good.
    temp_.make_file("mp3serv/upload/junk.mp3", "not a song\n");
    fs::create_hard_link(temp_ / "mp3serv/upload/junk.mp3", temp_ / "junk-link");
  }
  ~FilesLeftJournal() override { ::close(journal_); }

  int lines_about_junk() {
    const std::string journal = TempDrive::read(temp_ / "journal.txt");
    int lines = 0;
    for (std::size_t at = journal.find("/upload/junk.mp3 ("); at != std::string::npos;
         at = journal.find("/upload/junk.mp3 (", at + 1)) {
      ++lines;
    }
    return lines;
  }
  void intake() { interpreter_.run(temp_ / "mp3serv/upload", "move *.mp3 c:\\mp3serv>nul"); }

  TempDrive temp_;
  Interpreter interpreter_;
  int journal_ = -1;
};

TEST_F(FilesLeftJournal, AFileLeftIsToldOnceUntilItChanges) {
  intake();
  const std::string journal = TempDrive::read(temp_ / "journal.txt");
  EXPECT_NE(journal.find(") stays where it is: not MPEG audio; remove it: only MP3 songs are taken in\n"),
            std::string::npos)
      << journal;
  intake();
  intake();
  EXPECT_EQ(lines_about_junk(), 1);
  // Written again: a new file as far as the operator knows.
  std::ofstream(temp_ / "mp3serv/upload/junk.mp3", std::ios::app) << "more\n";
  intake();
  EXPECT_EQ(lines_about_junk(), 2);
  // A memory of another run of the service says nothing for this one.
  std::ofstream(temp_ / "mp3serv/.cuedeck-reported", std::ios::trunc) << "run 1-1\n";
  intake();
  EXPECT_EQ(lines_about_junk(), 3);
}

TEST_F(FilesLeftJournal, WhereOthersMayWriteTheMemoryEveryMoveTells) {
  ::chmod((temp_ / "mp3serv").c_str(), 0777);
  intake();
  intake();
  EXPECT_EQ(lines_about_junk(), 2);
  EXPECT_FALSE(fs::exists(temp_ / "mp3serv/.cuedeck-reported"));
}

TEST_F(FilesLeftJournal, WithoutAJournalNothingIsKept) {
  interpreter_.unset("CUEDECK_JOURNAL_FD");
  intake();
  EXPECT_EQ(lines_about_junk(), 0);
  EXPECT_FALSE(fs::exists(temp_ / "mp3serv/.cuedeck-reported"));
}

}  // namespace
}  // namespace cuedeck::testing
