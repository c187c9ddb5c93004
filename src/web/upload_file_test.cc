// The hidden upload file: invisible to the listing the intake uses until
// its rename, never replacing a song, gone when not committed.
#include "web/upload_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "dos/folder_listing.h"
#include "dos/temp_drive_for_test.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Runs SongUploadFile against a temporary drive folder through its whole life: create, write,
// finish, commit, destruction. Each test then reads the folder back with names_in, sorted because
// a directory gives its entries in no set order, so that a leftover or lost file shows up as a
// wrong list. The last test covers the sweep of files an earlier server left behind.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Builds the naming callback that commit calls with attempt numbers starting at 1: attempt 2 gets
// the second name. Past the end of the list it gives an empty string, meaning there is no further
// name to try.
std::function<std::string(int)> names(std::vector<std::string> list) {
  return [list](int number) { return number <= static_cast<int>(list.size()) ? list[static_cast<std::size_t>(number - 1)] : std::string(); };
}

class UploadFile : public ::testing::Test {
 protected:
  std::unique_ptr<SongUploadFile> create() {
    std::string error;
    auto file = SongUploadFile::create(folder_.root(), &error);
    EXPECT_TRUE(file) << error;
    return file;
  }
  dos::testing::TempDrive folder_;
};

TEST_F(UploadFile, IsHiddenUntilCommittedThenHasItsWholeContent) {
  auto file = create();
  std::string content;
  std::string error;
  // Chunks of odd sizes across the buffer's edge.
  for (int i = 0; i < 300; ++i) {
    // The 300 chunks grow from 997 to 1296 bytes, 343950 in all, and the letter changes with each,
    // so a chunk lost or out of order shows when the content is compared.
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
  EXPECT_EQ(dos::testing::TempDrive::read(folder_ / "Song.mp3"), content);
  struct stat info;
  ASSERT_EQ(::stat((folder_ / "Song.mp3").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // One link means the hidden name is gone and not left as a second name for the same file.
  EXPECT_EQ(info.st_nlink, 1u);
  // Destroying the object removes an uncommitted file, but must leave a committed song alone.
  file.reset();
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{"Song.mp3"});
}

TEST_F(UploadFile, NeverReplacesAFileAlreadyThere) {
  folder_.make_file("Song.mp3", "waiting");
  folder_.make_file("Song-2.mp3", "also waiting");
  auto file = create();
  std::string error;
  ASSERT_TRUE(file->write("new", &error) && file->finish(&error)) << error;
  // The first two names are taken, so the third attempt is the one that lands.
  EXPECT_EQ(file->commit(names({"Song.mp3", "Song-2.mp3", "Song-3.mp3"}), &error), "Song-3.mp3") << error;
  EXPECT_EQ(dos::testing::TempDrive::read(folder_ / "Song.mp3"), "waiting");
  EXPECT_EQ(dos::testing::TempDrive::read(folder_ / "Song-2.mp3"), "also waiting");
  EXPECT_EQ(dos::testing::TempDrive::read(folder_ / "Song-3.mp3"), "new");
}

TEST_F(UploadFile, WhenNoNameIsFreeNothingIsLeft) {
  folder_.make_file("Song.mp3", "waiting");
  {
    // The inner block ends the file's life before the folder is read, so the destructor's cleanup
    // is part of what is checked.
    auto file = create();
    std::string error;
    ASSERT_TRUE(file->write("new", &error) && file->finish(&error));
    EXPECT_FALSE(file->commit(names({"Song.mp3"}), &error));
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(names_in(folder_.root()), std::vector<std::string>{"Song.mp3"});
}

TEST_F(UploadFile, AnUncommittedFileIsRemoved) {
  {
    auto file = create();
    std::string error;
    // Written but neither finished nor committed, as when an upload breaks off.
    ASSERT_TRUE(file->write(std::string(200000, 'x'), &error));
  }
  EXPECT_TRUE(names_in(folder_.root()).empty());
}

TEST_F(UploadFile, StaleFilesOfAStoppedServerAreRemovedAtStart) {
  const auto stale = folder_.make_file(".cuedeck-web-0123456789abcdef.part", "left behind");
  dos::testing::TempDrive::settle(stale);  // an hour old
  folder_.make_file(".cuedeck-web-fedcba9876543210.part", "being written now");
  folder_.make_file("Old.mp3", "a song");
  dos::testing::TempDrive::settle(folder_ / "Old.mp3");
  folder_.make_file(".cuedeck-partial.Other.mp3", "the drive layer's own");
  dos::testing::TempDrive::settle(folder_ / ".cuedeck-partial.Other.mp3");
  // Only the first file has both the upload prefix and an age over 30 seconds. The second is too
  // fresh and may belong to a running upload; the other two are old but carry other names.
  EXPECT_EQ(remove_stale_upload_files(folder_.root(), std::chrono::seconds(30)), 1);
  EXPECT_EQ(names_in(folder_.root()), (std::vector<std::string>{".cuedeck-partial.Other.mp3",
                                                                ".cuedeck-web-fedcba9876543210.part", "Old.mp3"}));
}

}  // namespace
}  // namespace cuedeck::web
