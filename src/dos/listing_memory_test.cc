// The listing memory of large folders: its file format, and that listing
// through it shows what a listing made afresh shows.
#include "dos/listing_memory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "support/temp_drive.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

TEST(ListingMemoryFormat, RecordsComeBackAsTheyWereWritten) {
  // Names may hold any byte but "/" and NUL, the separators included.
  const std::vector<std::string> names = {"a.mp3", "with space.mp3", "new\nline.mp3", "12:34 - 5",
                                          "-", "end 3"};
  std::vector<RememberedFile> files;
  for (std::size_t i = 0; i < names.size(); ++i) {
    files.push_back({names[i], 100 + i, -5 + static_cast<std::int64_t>(i), 1'700'000'000'000'000'000 + static_cast<std::int64_t>(i),
                     i % 2 == 0, static_cast<std::int64_t>(i) * 7});
  }
  const ListingMemory memory = ListingMemory::decode(ListingMemory::encode(files, 1234));
  ASSERT_EQ(memory.size(), files.size());
  EXPECT_EQ(memory.folder_change_ns(), 1234);
  for (const RememberedFile& file : files) {
    const RememberedFile* found = memory.find(file.host_name);
    ASSERT_NE(found, nullptr) << file.host_name;
    EXPECT_EQ(found->host_name, file.host_name);
    EXPECT_EQ(found->inode, file.inode);
    EXPECT_EQ(found->change_ns, file.change_ns);
    EXPECT_EQ(found->modified_ns, file.modified_ns);
    EXPECT_EQ(found->arrival_known, file.arrival_known);
    if (file.arrival_known) {
      EXPECT_EQ(found->arrival_ns, file.arrival_ns);
    }
  }
  EXPECT_EQ(memory.find("b.mp3"), nullptr);
}

TEST(ListingMemoryFormat, AnythingButAWholeMemoryIsNone) {
  const std::string whole = ListingMemory::encode({{"a.mp3", 1, 2, 3, true, 4}, {"b.mp3", 5, 6, 7, false, 0}}, 0);
  ASSERT_EQ(ListingMemory::decode(whole).size(), 2u);
  const std::vector<std::pair<const char*, std::string>> spoilt = {
      {"empty", ""},
      {"other header", "cuedeck-listing 2" + whole.substr(whole.find('\n'))},
      {"cut in a record", whole.substr(0, whole.find("b.mp3") + 2)},
      {"cut before the end line", whole.substr(0, whole.find("end "))},
      {"count off", whole.substr(0, whole.find("end ")) + "end 3\n"},
      {"more after the end", whole + "x"},
      {"no folder line", "cuedeck-listing 1\n1 2 3 4 5:a.mp3\nend 1\n"},
      {"name longer than the text", "cuedeck-listing 1\nfolder 0\n1 2 3 4 99:a.mp3\nend 1\n"},
      {"empty name", "cuedeck-listing 1\nfolder 0\n1 2 3 4 0:\nend 1\n"},
      {"not a number", "cuedeck-listing 1\nfolder 0\n1 x 3 4 5:a.mp3\nend 1\n"},
      {"a name twice", "cuedeck-listing 1\nfolder 0\n1 2 3 4 5:a.mp3\n6 7 8 9 5:a.mp3\nend 2\n"},
      {"a name with a slash", "cuedeck-listing 1\nfolder 0\n1 2 3 4 8:A1/Q.mp3\nend 1\n"},
      {"a name of the folder above", "cuedeck-listing 1\nfolder 0\n1 2 3 4 2:..\nend 1\n"},
      {"a hidden name", "cuedeck-listing 1\nfolder 0\n1 2 3 4 16:.cuedeck-listing\nend 1\n"},
      {"a name with a NUL", std::string("cuedeck-listing 1\nfolder 0\n1 2 3 4 3:a\0b\nend 1\n", 47)},
  };
  for (const auto& [what, text] : spoilt) EXPECT_TRUE(ListingMemory::decode(text).empty()) << what;
}

// A folder just large enough to keep a memory, of settled files written
// together (so that many share a clock tick, as a flood of uploads does).
class LargeFolderTest : public ::testing::Test {
 protected:
  LargeFolderTest() {
    temp_.make_folder("queue");
    for (std::size_t i = 0; i < kRememberedFolderSize; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "fill%03zu.mp3", i);
      std::ofstream(folder() / name) << i;
      TempDrive::settle(folder() / name);
    }
  }

  fs::path folder() const { return temp_ / "queue"; }
  fs::path memory_file() const { return folder() / kListingMemoryName; }
  ListingMemory memory() const {
    std::ifstream in(memory_file(), std::ios::binary);
    return ListingMemory::decode(std::string{std::istreambuf_iterator<char>(in), {}});
  }
  std::int64_t folder_change_ns() const { return testing::change_time_ns(folder()); }

  // Names and arrivals as a listing shows them.
  static std::vector<std::pair<std::string, std::int64_t>> shown(const std::vector<FolderEntry>& entries) {
    std::vector<std::pair<std::string, std::int64_t>> seen;
    for (const auto& entry : entries) seen.emplace_back(entry.dos_name, entry.arrival_ns);
    return seen;
  }

  // The listing through the memory must show what one made afresh shows
  // (which writes the memory anew).
  void expect_listing_as_afresh(const std::string& after, Unsettled unsettled = {}) {
    ASSERT_TRUE(fs::exists(memory_file())) << after;
    const auto remembered = shown(list_folder(folder(), nullptr, unsettled));
    fs::remove(memory_file());
    const auto afresh = shown(list_folder(folder(), nullptr, unsettled));
    EXPECT_EQ(remembered, afresh) << after;
  }

  TempDrive temp_;
};

TEST_F(LargeFolderTest, ListingThroughTheMemoryShowsWhatAListingAfreshShows) {
  const auto first = list_folder(folder());
  ASSERT_EQ(first.size(), kRememberedFolderSize);
  EXPECT_FALSE(first.front().recalled);
  ASSERT_TRUE(fs::exists(memory_file()));
  const auto again = list_folder(folder());
  EXPECT_EQ(shown(again), shown(first));
  EXPECT_TRUE(again.back().recalled);

  const auto late = temp_.make_file("queue/late.mp3", "late");
  expect_listing_as_afresh("a new file");
  EXPECT_EQ(list_folder(folder()).back().dos_name, "late.mp3");

  fs::remove(folder() / "fill010.mp3");
  expect_listing_as_afresh("a file removed");

  // Another file under a name the memory knows.
  const auto replacement = temp_.make_file("queue/replacement", "new");
  fs::rename(replacement, folder() / "fill020.mp3");
  expect_listing_as_afresh("a file renamed over another");
  EXPECT_EQ(list_folder(folder()).back().dos_name, "fill020.mp3");

  // A file moved in from another folder carries its arrival there.
  temp_.make_folder("upload");
  const auto upload = temp_.make_file("upload/early.mp3", "early");
  TempDrive::settle(upload);
  const auto listed = list_folder(temp_ / "upload");
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(move_entry(listed.front(), folder(), {}, std::chrono::seconds(0), nullptr, nullptr));
  expect_listing_as_afresh("a file moved in");
  const auto after_move = list_folder(folder());
  const auto moved = std::find_if(after_move.begin(), after_move.end(),
                                  [](const FolderEntry& e) { return e.dos_name == "early.mp3"; });
  ASSERT_NE(moved, after_move.end());
  EXPECT_EQ(moved->arrival_ns, listed.front().arrival_ns);
  EXPECT_TRUE(fs::exists(late));
}

// A file written over in place changes no folder entry, so its record is
// out of date; the first file a listing names is looked at afresh.
TEST_F(LargeFolderTest, TheFirstFileIsLookedAtAfresh) {
  const auto songs = list_folder(folder());
  const std::string first = songs.front().dos_name;
  const std::string second = songs[1].dos_name;
  // The file system's clock ticks coarsely, and files of one tick go by
  // name: the rewrite must come in a tick after the last file's arrival.
  const std::int64_t last_arrival = testing::change_time_ns(folder() / songs.back().dos_name);
  const fs::path probe = temp_ / "tick-probe";
  for (int tries = 0; tries < 1000; ++tries) {
    std::ofstream(probe) << tries;
    if (testing::change_time_ns(probe) > last_arrival) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GT(testing::change_time_ns(probe), last_arrival);
  // Written again: it has arrived anew, and is last.
  std::ofstream(folder() / first, std::ios::app) << "more";
  TempDrive::settle(folder() / first);
  const auto relisted = list_folder(folder());
  EXPECT_EQ(relisted.front().dos_name, second);
  EXPECT_EQ(relisted.back().dos_name, first);
  EXPECT_FALSE(relisted.front().recalled);

  // Being written now: a listing that leaves such files out names the
  // next one first, and counts it.
  std::ofstream(folder() / second, std::ios::app) << "more";
  UnsettledTally still_written;
  const auto bare = list_folder(folder(), nullptr, Unsettled{std::chrono::seconds(60), &still_written});
  ASSERT_FALSE(bare.empty());
  EXPECT_NE(bare.front().dos_name, second);
  EXPECT_EQ(still_written.count, 1u);
  ASSERT_TRUE(still_written.first);
  EXPECT_EQ(still_written.first->dos_name, second);
  expect_listing_as_afresh("a file being written", Unsettled{std::chrono::seconds(60)});
}

TEST_F(LargeFolderTest, FilesStillBeingWrittenAreCountedWithTheEarliestKept) {
  const auto a = temp_.make_file("queue/new-a.mp3", "a");
  temp_.make_file("queue/new-b.mp3", "b");
  temp_.make_file("queue/new-c.mp3", "c");
  for (int pass = 0; pass < 2; ++pass) {  // afresh, then from memory
    UnsettledTally still_written;
    const auto listed = list_folder(folder(), nullptr, Unsettled{std::chrono::seconds(60), &still_written});
    EXPECT_EQ(listed.size(), kRememberedFolderSize) << pass;
    EXPECT_EQ(still_written.count, 3u) << pass;
    ASSERT_TRUE(still_written.first) << pass;
    EXPECT_EQ(still_written.first->host_path(), a) << pass;
    // Without a tally they are listed, marked.
    const auto marked = list_folder(folder(), nullptr, Unsettled{std::chrono::seconds(60)});
    EXPECT_EQ(marked.size(), kRememberedFolderSize + 3) << pass;
    EXPECT_TRUE(marked.back().unsettled) << pass;
  }
}

TEST_F(LargeFolderTest, ASpoiltMemoryIsListedAfreshAndReplaced) {
  const auto afresh = shown(list_folder(folder()));
  std::ofstream(memory_file(), std::ios::trunc) << "cuedeck-listing 1\nfolder 0\n1 2 3 4 5:fill0";
  EXPECT_EQ(shown(list_folder(folder())), afresh);
  EXPECT_EQ(memory().size(), kRememberedFolderSize);
}

// The folder's change time shows that no entry came, went or was renamed:
// then the memory's names are the folder's, and it is not read at all.
TEST_F(LargeFolderTest, AFolderUnchangedSinceItsMemoryIsNotReadAgain) {
  list_folder(folder());  // makes the memory, which changes the folder
  // Its time is kept only once no change can share the clock's tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto before = shown(list_folder(folder()));
  ASSERT_EQ(memory().folder_change_ns(), folder_change_ns());
  EXPECT_EQ(shown(list_folder(folder())), before);
  temp_.make_file("queue/new.mp3", "new");
  const auto after = list_folder(folder());
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after.back().dos_name, "new.mp3");
  expect_listing_as_afresh("a file after the memory's time");

  // A name the memory holds no record of (a link) leaves the time out.
  fs::create_symlink("fill001.mp3", folder() / "link.mp3");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  list_folder(folder());
  EXPECT_NE(memory().folder_change_ns(), folder_change_ns());
  EXPECT_EQ(list_folder(folder()).size(), before.size() + 2);
}

TEST_F(LargeFolderTest, AFolderThatShrinksForgetsItsMemory) {
  list_folder(folder());
  ASSERT_TRUE(fs::exists(memory_file()));
  for (std::size_t i = 0; i < 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "fill%03zu.mp3", i);
    fs::remove(folder() / name);
  }
  EXPECT_EQ(list_folder(folder()).size(), kRememberedFolderSize - 10);
  EXPECT_FALSE(fs::exists(memory_file()));
  // Never a listed name, and no memory for a small folder either.
  EXPECT_EQ(list_folder(folder()).size(), kRememberedFolderSize - 10);
  EXPECT_FALSE(fs::exists(memory_file()));
}

}  // namespace
}  // namespace cuedeck::dos
