// The report of files left for good: each told once a run, at most the
// minute's bound of lines and one count line for the rest, what came after
// that count told in a later minute, and a memory that stays within its
// read limit however many files there are.
#include "dos/refusal_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/temp_drive.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kStart = 1000 * kSecond;

class RefusalReportTest : public ::testing::Test {
 protected:
  RefusalReportTest() {
    temp_.make_folder("queue");
    ::chmod((temp_ / "queue").c_str(), 0755);
    journal_ = UniqueFd(::open((temp_ / "journal.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  }

  // Files of the upload folder as a listing gives them; no file is needed
  // for the report, only its name, inode and change time.
  std::vector<FolderEntry> files(int from, int count, const std::string& prefix = "junk") const {
    std::vector<FolderEntry> entries;
    for (int i = from; i < from + count; ++i) {
      FolderEntry entry;
      entry.folder = upload_;
      entry.host_name = prefix + std::to_string(i) + ".mp3";
      entry.inode = static_cast<std::uint64_t>(i) + 1;
      entry.change_ns = 42;
      entry.is_file = true;
      entries.push_back(entry);
    }
    return entries;
  }

  // One move at `now_ns` that leaves `left` (looked at now, or skipped as
  // known); returns the journal's lines it wrote.
  std::vector<std::string> move(const std::vector<FolderEntry>& left, std::int64_t now_ns,
                                Refusal::Kind kind = Refusal::Kind::not_a_song) {
    const std::size_t before = journal_text().size();
    RefusalReport report(temp_ / "queue", "test-run", journal_.get(), now_ns);
    for (const auto& file : left) {
      if (report.known_left(file)) report.left(file);
      else report.left(file, Refusal{kind, "not MPEG audio"});
    }
    report.finish();
    std::vector<std::string> lines;
    const std::string text = journal_text().substr(before);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }
  std::string journal_text() const { return TempDrive::read(temp_ / "journal.txt"); }
  static std::size_t counted(const std::vector<std::string>& lines) {
    std::size_t summaries = 0;
    for (const auto& line : lines) summaries += line.find(" more files left in ") != std::string::npos ? 1 : 0;
    return summaries;
  }

  TempDrive temp_;
  std::shared_ptr<const fs::path> upload_ = std::make_shared<const fs::path>(temp_ / "upload");
  UniqueFd journal_;
};

TEST_F(RefusalReportTest, AMinuteNamesAtMostTheBoundAndCountsTheRestOnce) {
  const auto first = move(files(0, 250), kStart);
  ASSERT_EQ(first.size(), static_cast<std::size_t>(kRefusalLinesPerMinute) + 1);
  EXPECT_EQ(first.back(), "cuedeck: \xE2\x80\xA6 and 150 more files left in " + upload_->string() +
                              " (at most 100 are named a minute; each stays where it is until removed)");
  EXPECT_TRUE(move(files(0, 250), kStart + kSecond).empty()) << "all told";
  // Within the minute a newcomer waits; in the next one it is named, once
  // a look says why it still stays (here: a second hard link, where others
  // may write).
  temp_.make_folder("upload");
  ::chmod(upload_->c_str(), 0777);
  for (const auto& file : files(250, 10)) {
    temp_.make_file("upload/" + file.host_name, "junk");
    fs::create_hard_link(file.host_path(), temp_ / (file.host_name + ".link"));
  }
  EXPECT_TRUE(move(files(0, 260), kStart + 30 * kSecond).empty());
  const auto next_minute = move(files(0, 260), kStart + 61 * kSecond);
  ASSERT_EQ(next_minute.size(), 10u);
  EXPECT_NE(next_minute[0].find("/upload/junk250.mp3 ("), std::string::npos) << next_minute[0];
  EXPECT_EQ(counted(next_minute), 0u);
  EXPECT_TRUE(move(files(0, 260), kStart + 62 * kSecond).empty());
}

TEST_F(RefusalReportTest, WhatChangedOrCameBackIsNew) {
  ASSERT_EQ(move(files(0, 3), kStart).size(), 3u);
  auto changed = files(0, 3);
  changed[1].change_ns += 1;  // written since
  EXPECT_EQ(move(changed, kStart + kSecond).size(), 1u);
  EXPECT_TRUE(move(files(0, 1), kStart + 2 * kSecond).empty());
  EXPECT_EQ(move(files(0, 3), kStart + 3 * kSecond).size(), 2u) << "gone for a move, then back";
  // A memory of another run says nothing for this one.
  RefusalReport other(temp_ / "queue", "other-run", journal_.get(), kStart + 4 * kSecond);
  EXPECT_FALSE(other.known_left(files(0, 1)[0]));
}

TEST_F(RefusalReportTest, ANameTakenIsToldOnceButAlwaysLookedAtAgain) {
  ASSERT_EQ(move(files(0, 1), kStart, Refusal::Kind::name_taken).size(), 1u);
  RefusalReport report(temp_ / "queue", "test-run", journal_.get(), kStart + kSecond);
  EXPECT_FALSE(report.known_left(files(0, 1)[0]));
  EXPECT_TRUE(move(files(0, 1), kStart + kSecond, Refusal::Kind::name_taken).empty());
}

// Names of any length and with line ends: the memory is 8 bytes a file.
// Past its limit the files beyond are not kept, and the limit holds.
TEST_F(RefusalReportTest, TheMemoryStaysWithinItsReadLimitWhateverTheNames) {
  const std::string long_name = std::string(200, 'n') + "\n";
  ASSERT_EQ(move(files(0, 6000, long_name), kStart).size(), static_cast<std::size_t>(kRefusalLinesPerMinute) + 1);
  EXPECT_LT(fs::file_size(temp_ / "queue/.cuedeck-reported"), 6000u * 8 + 200);
  EXPECT_TRUE(move(files(0, 6000, long_name), kStart + 61 * kSecond).empty()) << "names with line ends kept";

  const int many = static_cast<int>(kLargestReportMemory / 8) + 1000;
  move(files(0, many), kStart + 200 * kSecond);
  EXPECT_LE(fs::file_size(temp_ / "queue/.cuedeck-reported"), kLargestReportMemory);
  RefusalReport report(temp_ / "queue", "test-run", journal_.get(), kStart + 201 * kSecond);
  EXPECT_TRUE(report.known_left(files(0, 1)[0]));
  EXPECT_FALSE(report.known_left(files(many - 1, 1)[0]));
}

TEST_F(RefusalReportTest, WhereOthersMayWriteTheQueueNothingIsKept) {
  ::chmod((temp_ / "queue").c_str(), 0777);
  ASSERT_EQ(move(files(0, 2), kStart).size(), 2u);
  EXPECT_EQ(move(files(0, 2), kStart + kSecond).size(), 2u);
  EXPECT_FALSE(fs::exists(temp_ / "queue/.cuedeck-reported"));
}

// A reader beside the service knows the files the last move left for
// good, not one whose name is taken (it follows), not one changed since,
// and nothing from a memory in a folder others may write.
TEST_F(RefusalReportTest, LeftForGoodIsWhatTheLastMoveLeft) {
  const auto junk = files(0, 3);
  move(junk, kStart);
  move({junk[0], junk[1]}, kStart + kSecond);
  const auto left = LeftForGood::read(temp_ / "queue");
  EXPECT_TRUE(left.contains(junk[0]));
  EXPECT_TRUE(left.contains(junk[1]));
  EXPECT_FALSE(left.contains(junk[2])) << "the last move no longer left it";
  FolderEntry changed = junk[0];
  changed.change_ns += 1;
  EXPECT_FALSE(left.contains(changed));
  const auto named = files(10, 1, "taken");
  move(named, kStart + 2 * kSecond, Refusal::Kind::name_taken);
  EXPECT_FALSE(LeftForGood::read(temp_ / "queue").contains(named[0])) << "it follows once the name frees";
  move(junk, kStart + 3 * kSecond);
  ASSERT_FALSE(LeftForGood::read(temp_ / "queue").empty());
  ::chmod((temp_ / "queue").c_str(), 0777);
  EXPECT_TRUE(LeftForGood::read(temp_ / "queue").empty()) << "a memory anyone may forge";
  ::chmod((temp_ / "queue").c_str(), 0755);
}

}  // namespace
}  // namespace cuedeck::dos
