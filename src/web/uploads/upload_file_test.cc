// The hidden upload file: invisible to the listing the intake uses until
// its rename, never replacing a song, gone when not committed.
#include "web/uploads/upload_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "dos/folder_listing.h"
#include "support/temp_drive.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Sorted because directory_iterator gives its entries in no fixed order, and the tests compare
// whole vectors. Hidden files are included, unlike in dos::list_folder, so a leftover upload file
// shows up here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Plays the part of commit's candidate source. Numbers must start at 1: with {"Song.mp3"}, 1 gives
// "Song.mp3" and 2 gives the empty name that ends the search. The list is captured by value
// because the parameter is gone by the time commit calls the lambda.
std::function<std::string(int)> names(std::vector<std::string> list) {
  return [list](int number) { return number <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(number - 1)] : std::string(); };
}

// Another process holding a file's lock, as a second server's upload does,
// until it goes out of scope.
class LockHolder {
 public:
  // Returns only after the child has answered on the `locked` pipe, so a test that goes on past
  // the constructor finds the lock already taken. The `release` pipe carries no data: its closing
  // is the signal to let go.
  explicit LockHolder(const fs::path& path) {
    int locked[2], release[2];
    if (::pipe(locked) != 0 || ::pipe(release) != 0) throw std::runtime_error("no pipe");
    child_ = ::fork();
    if (child_ < 0) throw std::runtime_error("no fork");
    // The child must leave through _exit: returning from here would run the rest of the test, and
    // the destructor of the fixture's folder, a second time in a second process.
    if (child_ == 0) {
      ::close(locked[0]);
      ::close(release[1]);
      // Opened after the fork on purpose. An flock belongs to the open file description, so a
      // descriptor inherited from the parent would share its lock instead of competing with it.
      const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
      (void)!::write(locked[1], &ok, 1);
      // End of file arrives only once every write end is closed, which is why the child closed its
      // own copy of release[1] above. It also arrives if the parent dies, so the child does not
      // linger.
      char ignored;
      (void)!::read(release[0], &ignored, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    release_ = UniqueFd(release[1]);
    char ok = 'n';
    // With the parent's copy of locked[1] closed, a child that dies before answering makes this
    // read return 0 instead of blocking for good.
    const bool answered = ::read(locked[0], &ok, 1) == 1;
    ::close(locked[0]);
    if (!answered || ok != 'y') ADD_FAILURE() << "the other process could not lock " << path;
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  // The order matters: the child exits only after release_ is closed, so waiting first would never
  // return.
  ~LockHolder() {
    release_.reset();
    ::waitpid(child_, nullptr, 0);
  }

 private:
  pid_t child_ = -1;
  UniqueFd release_;
};

class UploadFile : public ::testing::Test {
 protected:
  std::unique_ptr<SongUploadFile> create() {
    std::string error;
    auto file = SongUploadFile::create(folder_.root(), &error);
    EXPECT_TRUE(file) << error;
    return file;
  }
  // A member of the fixture, so each test gets its own folder, and it outlives the locals of the
  // test body: a SongUploadFile is destroyed before its folder is.
  testing::TempDrive folder_;
};

TEST_F(UploadFile, IsHiddenUntilCommittedThenHasItsWholeContent) {
  auto file = create();
  std::string content;
  std::string error;
  // Chunks of odd sizes across the buffer's edge.
  for (int i = 0; i < 300; ++i) {
    // Sizes run from 997 to 1296 bytes, 343,950 in all. The letter changes with each chunk, so a
    // lost, repeated or swapped chunk shows when the content is compared.
    const std::string chunk(static_cast<std::size_t>(997 + i), static_cast<char>('a' + i % 26));
    ASSERT_TRUE(file->write(chunk, &error)) << error;
    content += chunk;
  }
  EXPECT_TRUE(file->hidden_name().starts_with(".cuedeck-web-"));
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{file->hidden_name()});
  EXPECT_TRUE(dos::list_folder(folder_.root()).empty()) << "the intake's listing must not see it";
  ASSERT_TRUE(file->finish(&error)) << error;
  EXPECT_EQ(file->size(), content.size());
  EXPECT_EQ(file->commit(names({"Song.mp3"}), &error), "Song.mp3") << error;
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{"Song.mp3"});
  EXPECT_EQ(testing::TempDrive::read(folder_ / "Song.mp3"), content);
  struct stat info;
  ASSERT_EQ(::stat((folder_ / "Song.mp3").c_str(), &info), 0);
  // Group and others must be able to read the song; the mask drops the file type bits.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // A count of 2 would mean that the hidden name still pointed at the same file.
  EXPECT_EQ(info.st_nlink, 1u);
  // Destroying a committed file must leave the song alone; only an uncommitted one is removed.
  file.reset();
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{"Song.mp3"});
}

TEST_F(UploadFile, NeverReplacesAFileAlreadyThere) {
  folder_.make_file("Song.mp3", "waiting");
  folder_.make_file("Song-2.mp3", "also waiting");
  auto file = create();
  std::string error;
  ASSERT_TRUE(file->write("new", &error) && file->finish(&error)) << error;
  // Candidates 1 and 2 are taken, so the third is used, and the two waiting files must keep their
  // content.
  EXPECT_EQ(file->commit(names({"Song.mp3", "Song-2.mp3", "Song-3.mp3"}), &error), "Song-3.mp3") << error;
  EXPECT_EQ(testing::TempDrive::read(folder_ / "Song.mp3"), "waiting");
  EXPECT_EQ(testing::TempDrive::read(folder_ / "Song-2.mp3"), "also waiting");
  EXPECT_EQ(testing::TempDrive::read(folder_ / "Song-3.mp3"), "new");
}

TEST_F(UploadFile, WhenNoNameIsFreeNothingIsLeft) {
  folder_.make_file("Song.mp3", "waiting");
  {
    auto file = create();
    std::string error;
    ASSERT_TRUE(file->write("new", &error) && file->finish(&error));
    // The only candidate is taken and number 2 gives an empty name, so commit gives up. The hidden
    // file goes when the block ends, which the listing below confirms.
    EXPECT_FALSE(file->commit(names({"Song.mp3"}), &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{"Song.mp3"});
}

TEST_F(UploadFile, AnUncommittedFileIsRemoved) {
  {
    auto file = create();
    std::string error;
    // Neither finish nor commit follows, so only the destructor at the end of the block can clear
    // the file away.
    ASSERT_TRUE(file->write(std::string(200000, 'x'), &error));
  }
  EXPECT_TRUE(names_in(folder_.root()).empty());
}

TEST_F(UploadFile, AtStartEveryLeftoverNobodyHoldsIsRemovedWhateverItsAge) {
  const auto left_now = folder_.make_file(".cuedeck-web-0123456789abcdef.part", "left a moment ago");
  const auto left_long_ago = folder_.make_file(".cuedeck-web-00000000000000aa.part", "left an hour ago");
  testing::TempDrive::settle(left_long_ago);
  const auto held = folder_.make_file(".cuedeck-web-fedcba9876543210.part", "another server's upload");
  const LockHolder other_server(held);
  auto own = create();  // this server's upload under way
  folder_.make_file("Old.mp3", "a song");
  testing::TempDrive::settle(folder_ / "Old.mp3");
  folder_.make_file(".cuedeck-partial.Other.mp3", "the drive layer's own");
  testing::TempDrive::settle(folder_ / ".cuedeck-partial.Other.mp3");
  // Two are removed, the recent and the old leftover. The file locked by the other process, this
  // process's own upload, the song, and the name that shares only ".cuedeck-" with the upload
  // prefix all stay.
  EXPECT_EQ(remove_leftover_upload_files(folder_.root()), 2);
  std::vector<std::string> expected = {".cuedeck-partial.Other.mp3", held.filename().string(), own->hidden_name(),
                                       "Old.mp3"};
  // The hidden name of `own` is known only at run time, so its place in the order cannot be
  // written down beforehand.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(folder_.root()), expected);
}

}  // namespace
}  // namespace cuedeck::web
