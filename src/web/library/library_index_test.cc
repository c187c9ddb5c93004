/*
 * Writes small MP3 files into a temporary folder, lets a LibraryShelf with an in-memory index scan
 * them, and checks what searches and picks give back. The songs are built byte by byte, a
 * hand-made ID3 tag in front of silent audio, so expected lengths and cover sizes can be worked
 * out from the test itself. The tests call rescan() directly, except the one on watching, which
 * starts the shelf's own thread and waits for its effects. Queries reach the index through
 * with_index(), and the query builder is also tested alone, on plain strings.
 */
#include "web/library/library_index.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "web/library/library_facts.h"
#include "web/library/library_shelf.h"
#include "support/silent_mpeg_audio.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Seven bits go in each byte, highest first, filled from the last byte backwards: 200 becomes 00
// 00 01 48 in hex, as 1 * 128 + 72. Four bytes hold 28 bits, and anything above them is lost.
std::string syncsafe(std::size_t size) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, size >>= 7) out[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7f);
  return out;
}

// The size counts the body alone, not the ten header bytes. The two zero flag bytes mark the frame
// as plain, without which read_mp3_extras() would pass over it.
std::string frame(std::string_view id, const std::string& body) {
  return std::string(id) + syncsafe(body.size()) + std::string(2, '\0') + body;
}

// An ID3v2.4 tag of UTF-8 texts and, when given, a JPEG cover.
std::string tagged_mp3(const std::string& title, const std::string& artist, const std::string& album,
                       const std::string& cover = {}) {
  std::string frames;
  if (!title.empty()) frames += frame("TIT2", "\x03" + title);
  if (!artist.empty()) frames += frame("TPE1", "\x03" + artist);
  if (!album.empty()) frames += frame("TALB", "\x03" + album);
  // The explicit 13 keeps the zero byte inside the literal: encoding, ten letters of MIME type,
  // its zero, and the picture type. With "front" and its zero the cover begins at byte 19 of the
  // body.
  if (!cover.empty()) frames += frame("APIC", std::string("\x03image/jpeg\0\x03", 13) + "front" + '\0' + cover);
  const std::string tag = std::string("ID3\x04\0\0", 6) + syncsafe(frames.size()) + frames;
  return tag + testing::silent_mpeg_audio(100);  // 100 frames: 2.61 s
}

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("cuedeck-library-test-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_ / "Albums" / "Summer");
  }
  void TearDown() override { fs::remove_all(folder_); }
  void write(const fs::path& name, const std::string& bytes) { std::ofstream(folder_ / name, std::ios::binary) << bytes; }
  // Ten minutes is far longer than a test runs, so a change noticed in time comes from the folder
  // watch and not from the periodic scan.
  std::unique_ptr<LibraryShelf> shelf(std::chrono::seconds period = std::chrono::minutes(10)) {
    std::string error;
    auto index = LibraryIndex::open(":memory:", &error);
    EXPECT_TRUE(index) << error;
    return std::make_unique<LibraryShelf>(std::vector<fs::path>{folder_}, std::move(index), period);
  }
  // A song without a title is listed by its file name, so one list of expected strings serves both
  // tagged and untagged files.
  std::vector<std::string> titles_for(LibraryShelf& shelf, const std::string& words) {
    std::vector<std::string> titles;
    for (const auto& song : shelf.with_index([&](LibraryIndex& index) { return index.search(words, 20); })) {
      titles.push_back(song.title.empty() ? fs::path(song.path).filename().string() : song.title);
    }
    return titles;
  }
  fs::path folder_;
};

TEST_F(Library, TagsAndNamesAreIndexedAndFoundByAnyWordsAndPrefixes) {
  write("Albums/Summer/01 Sunny Day.mp3", tagged_mp3("Sunny Day", "Anna Lee", "Summer Songs", "\xff\xd8\xff\xe0JFIF"));
  write("Albums/Summer/02.mp3", tagged_mp3("Rainy Night", "Anna Lee", "Summer Songs"));
  write("Café del Mar.mp3", testing::silent_mpeg_audio(40));  // no tags: known by its name
  write("Что-то хорошее.mp3", tagged_mp3("Что-то хорошее", "Борис", ""));
  write("notes.mp3", std::string(70000, 'x'));  // no song
  auto library = shelf();
  const ScanCount count = library->rescan();
  EXPECT_EQ(count.read, 4);
  const struct {
    const char* words;
    std::vector<std::string> titles;
  } cases[] = {
      {"sunny", {"Sunny Day"}},
      {"anna lee", {"Sunny Day", "Rainy Night"}},
      {"summer night", {"Rainy Night"}},     // album and title together
      {"ra", {"Rainy Night"}},               // the start of a word, as typed
      {"anna l", {"Sunny Day", "Rainy Night"}},
      {"cafe", {"Café del Mar.mp3"}},        // the file's name, accents aside
      {"хор", {"Что-то хорошее"}},
      {"борис", {"Что-то хорошее"}},
      {"notes", {}},
      {"\"*) OR title:", {}},                // query syntax is only words
      {"", {}},
  };
  // Both lists are sorted first, so the cases check which songs are found and not how they rank.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    auto found = titles_for(*library, c.words);
    auto expected = c.titles;
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
  }
  const auto sunny = library->with_index([](LibraryIndex& index) { return index.search("sunny", 1); });
  ASSERT_EQ(sunny.size(), 1u);
  EXPECT_EQ(sunny[0].artist, "Anna Lee");
  EXPECT_EQ(sunny[0].album, "Summer Songs");
  ASSERT_TRUE(sunny[0].seconds);
  // 100 frames of 1152 samples at 44100 Hz last 2.61 s; the tolerance is a little under two
  // frames.
  EXPECT_NEAR(*sunny[0].seconds, 100 * 1152 / 44100.0, 0.05);
  ASSERT_TRUE(sunny[0].cover);
  EXPECT_EQ(sunny[0].cover->mime, "image/jpeg");
  EXPECT_EQ(sunny[0].cover->length, 8u);
}

TEST_F(Library, ARescanReadsOnlyWhatChangedAndForgetsWhatWent) {
  write("a.mp3", tagged_mp3("Alpha", "X", ""));
  write("b.mp3", tagged_mp3("Beta", "X", ""));
  auto library = shelf();
  EXPECT_EQ(library->rescan().read, 2);
  const ScanCount unchanged = library->rescan();
  EXPECT_EQ(unchanged.read, 0);
  EXPECT_EQ(unchanged.kept, 2);
  // The new title is four bytes longer, so the size in the stamp differs even if the file system's
  // clock is too coarse to show a new time.
  write("b.mp3", tagged_mp3("Beta Two", "X", ""));
  fs::remove(folder_ / "a.mp3");
  const ScanCount changed = library->rescan();
  EXPECT_EQ(changed.read, 1);
  EXPECT_EQ(changed.removed, 1);
  EXPECT_EQ(titles_for(*library, "beta"), std::vector<std::string>{"Beta Two"});
  EXPECT_TRUE(titles_for(*library, "alpha").empty());
}

TEST_F(Library, SongsThatComeAndGoAreNoticedWithoutARescan) {
  auto library = shelf();
  // The file is written only after the first scan is done, otherwise that scan could find it and
  // the watch would go untested.
  library->start();
  while (!library->ready()) std::this_thread::sleep_for(10ms);
  write("Albums/New Arrival.mp3", tagged_mp3("New Arrival", "Y", ""));
  // One deadline covers both waits. It ends the loops if nothing is noticed, and the check after
  // each then fails instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (titles_for(*library, "arrival").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(titles_for(*library, "arrival"), std::vector<std::string>{"New Arrival"});
  fs::remove(folder_ / "Albums/New Arrival.mp3");
  while (!titles_for(*library, "arrival").empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(titles_for(*library, "arrival").empty());
}

TEST_F(Library, TheLeastRecentlyPlayedComesFirst) {
  write("a.mp3", tagged_mp3("Alpha", "X", ""));
  write("b.mp3", tagged_mp3("Beta", "X", ""));
  auto library = shelf();
  library->rescan();
  const auto alpha = library->with_index([](LibraryIndex& index) { return index.search("alpha", 1); });
  ASSERT_EQ(alpha.size(), 1u);
  library->with_index([&](LibraryIndex& index) {
    index.mark_played(alpha[0].id, 1000);
    return 0;
  });
  // Ties are shuffled, so a single right answer could be luck; Beta, never played, has to win each
  // time over Alpha, played at 1000.
  for (int i = 0; i < 5; ++i) {
    const auto pick = library->with_index([](LibraryIndex& index) { return index.least_recently_played(); });
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->title, "Beta");
  }
}

TEST(FtsQuery, WordsAreQuotedAndTheLastIsAPrefix) {
  EXPECT_EQ(fts_query("anna lee"), "\"anna\" \"lee\"*");
  // Quoting turns OR into an ordinary word, and the guest's own quotes and star are dropped; the
  // star at the end is the one fts_query() adds.
  EXPECT_EQ(fts_query("  \"x\" OR y*"), "\"x\" \"OR\" \"y\"*");
  EXPECT_EQ(fts_query("!!"), "");
}

}  // namespace
}  // namespace cuedeck::web
