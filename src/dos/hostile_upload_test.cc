// What an uploader can leave in a folder others may write: made-up
// arrivals, a forged listing memory, pipes under names the drive layer
// opens, names as long as the folder allows on files of another owner.
// None of it may decide where a file goes or its place in the queue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "dos/listing_memory.h"
#include "dos/move_by_copy.h"
#include "support/temp_drive.h"
#include "support/test_song.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

// An uid no file of the test's own has; only root may give files to it.
constexpr uid_t kOtherUser = 65534;

bool is_root() { return ::geteuid() == 0; }

void set_arrival(const fs::path& file, const std::string& value) {
  ASSERT_EQ(::lsetxattr(file.c_str(), kArrivalAttribute, value.data(), value.size(), 0), 0)
      << "user extended attributes are needed here";
}

std::string recorded_arrival(const fs::path& file) {
  char text[64];
  const ssize_t length = ::lgetxattr(file.c_str(), kArrivalAttribute, text, sizeof text);
  return length < 0 ? "" : std::string(text, static_cast<std::size_t>(length));
}

std::vector<std::string> names_of(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.dos_name);
  return names;
}

class HostileUploadTest : public ::testing::Test {
 protected:
  HostileUploadTest() {
    temp_.make_folder("upload");
    temp_.make_folder("queue");
    ::chmod(upload().c_str(), 0777);  // anyone may drop files here
    ::chmod(queue().c_str(), 0755);   // the lister's own
  }
  fs::path upload() const { return temp_ / "upload"; }
  fs::path queue() const { return temp_ / "queue"; }
  fs::path upload_path(const std::string& name) const { return upload() / name; }

  // Alice's A, B, C, then mallory's M with a forged early arrival.
  fs::path drop_honest_then_forged(const std::string& forged) {
    for (const char* name : {"A.mp3", "B.mp3", "C.mp3"}) {
      TempDrive::settle(temp_.make_file(std::string("upload/") + name, cuedeck::testing::test_song(name)));
    }
    const fs::path m = temp_.make_file("upload/M.mp3", cuedeck::testing::test_song("M"));
    set_arrival(m, forged);
    TempDrive::settle(m);
    temp_.after_last_arrival(m);
    return m;
  }

  void take_in_all() {
    for (const auto& entry : list_folder(upload())) {
      std::string error;
      EXPECT_TRUE(move_entry(entry, queue(), {}, std::chrono::seconds(0), nullptr, &error)) << error;
    }
  }

  TempDrive temp_;
};

TEST_F(HostileUploadTest, AFolderIsSharedWhenAnyoneButItsOwnerMayWriteIt) {
  struct stat info;
  ASSERT_EQ(::stat(upload().c_str(), &info), 0);
  EXPECT_TRUE(is_shared_folder(info));
  ASSERT_EQ(::stat(queue().c_str(), &info), 0);
  EXPECT_FALSE(is_shared_folder(info));
  ::chmod(queue().c_str(), 02775);  // a group of uploaders
  ASSERT_EQ(::stat(queue().c_str(), &info), 0);
  EXPECT_TRUE(is_shared_folder(info));
  if (is_root()) {
    ::chmod(queue().c_str(), 0755);
    ASSERT_EQ(::chown(queue().c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::stat(queue().c_str(), &info), 0);
    EXPECT_TRUE(is_shared_folder(info));
  }
}

// Earlier, plausible, huge, zero and malformed values alike: the upload
// folder orders by what the lister sees, and the queue gets it too.
TEST_F(HostileUploadTest, AnArrivalSetInASharedFolderIsNeverBelieved) {
  const std::vector<std::string> forgeries = {"1000000000000000000", "1", "0", "-5", "9223372036854775807",
                                              "12abc", std::string(40, '9')};
  for (const auto& forged : forgeries) {
    for (const auto& item : fs::directory_iterator(queue())) fs::remove(item.path());
    drop_honest_then_forged(forged);
    const std::vector<std::string> in_order = {"A.mp3", "B.mp3", "C.mp3", "M.mp3"};
    EXPECT_EQ(names_of(list_folder(upload())), in_order) << forged;
    take_in_all();
    EXPECT_EQ(names_of(list_folder(queue())), in_order) << forged;
    EXPECT_NE(recorded_arrival(queue() / "M.mp3"), forged) << forged;
  }
}

TEST_F(HostileUploadTest, AnArrivalIsBelievedOnlyInAFolderOfTheListersOwn) {
  const fs::path late = temp_.make_file("queue/late.mp3", "late");
  temp_.make_file("queue/early.mp3", "early");
  set_arrival(late, "1000000000000000000");
  EXPECT_EQ(names_of(list_folder(queue())), (std::vector<std::string>{"late.mp3", "early.mp3"}));
  ::chmod(queue().c_str(), 0775);
  EXPECT_EQ(names_of(list_folder(queue())), (std::vector<std::string>{"early.mp3", "late.mp3"}));
}

TEST_F(HostileUploadTest, AFileOfAnotherOwnerArrivesWithOurArrivalOnly) {
  if (!is_root()) GTEST_SKIP() << "giving a file to another user needs root";
  const fs::path m = drop_honest_then_forged("1000000000000000000");
  ASSERT_EQ(::chown(m.c_str(), kOtherUser, kOtherUser), 0);
  take_in_all();
  EXPECT_EQ(names_of(list_folder(queue())), (std::vector<std::string>{"A.mp3", "B.mp3", "C.mp3", "M.mp3"}));
  struct stat info;
  ASSERT_EQ(::lstat((queue() / "M.mp3").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid()) << "taken in as a copy of our own";
}

// A name as long as a folder allows, on a file the mover must copy.
TEST_F(HostileUploadTest, ALongNameOfAnotherOwnerIsTakenIn) {
  if (!is_root()) GTEST_SKIP() << "giving a file to another user needs root";
  for (const std::size_t length : {238u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'x') + ".mp3";
    const fs::path song = temp_.make_file("upload/" + name, cuedeck::testing::test_song("song"));
    TempDrive::settle(song);
    ASSERT_EQ(::chown(song.c_str(), kOtherUser, kOtherUser), 0);
    std::string error;
    const auto entry = find_exact_entry(upload(), list_folder(upload()).front().dos_name);
    ASSERT_TRUE(entry);
    fs::path destination;
    EXPECT_TRUE(move_entry(*entry, queue(), {}, std::chrono::seconds(0), &destination, &error)) << length << ": " << error;
    EXPECT_EQ(destination, queue() / name) << length;
    EXPECT_EQ(TempDrive::read(queue() / name), cuedeck::testing::test_song("song")) << length;
    EXPECT_FALSE(fs::exists(song)) << length;
    fs::remove(queue() / name);
  }
}

// A copy costs what the file claims to hold, so only what can be a song is
// copied; the rest stays where it is, and says why. A second link forces
// the copy here, as another owner does, in a folder of the lister's own
// (where others may write, a second link is refused as a link).
TEST_F(HostileUploadTest, WhatCannotBeASongIsNotCopiedAndStays) {
  ::chmod(upload().c_str(), 0755);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } uploads[] = {
      {"a sparse file of 100 GB", [](const fs::path& file) { fs::resize_file(file, 100ull << 30); }},
      {"a program", [](const fs::path& file) { fs::copy_file("/proc/self/exe", file, fs::copy_options::overwrite_existing); }},
      {"text", [](const fs::path& file) { std::ofstream(file) << "not a song\n"; }},
  };
  for (const auto& dropped : uploads) {
    const fs::path file = upload_path("M.mp3");
    std::ofstream(file).close();
    dropped.make(file);
    TempDrive::settle(file);
    fs::create_hard_link(file, temp_ / "M-link");
    const auto entry = find_exact_entry(upload(), "M.mp3");
    ASSERT_TRUE(entry) << dropped.what;
    std::string error;
    EXPECT_FALSE(move_entry(*entry, queue(), {}, std::chrono::seconds(0), nullptr, &error)) << dropped.what;
    EXPECT_FALSE(error.empty()) << dropped.what;
    EXPECT_TRUE(fs::exists(file)) << dropped.what;
    EXPECT_TRUE(fs::is_empty(queue())) << dropped.what;
    const auto refusal = why_not_taken_in(*entry, queue(), std::chrono::seconds(0));
    ASSERT_TRUE(refusal) << dropped.what;
    EXPECT_EQ(refusal->kind, Refusal::Kind::not_a_song) << dropped.what;
    EXPECT_EQ(refusal->reason, error) << dropped.what;
    fs::remove(file);
    fs::remove(temp_ / "M-link");
  }
}

// Where others may write, a link could make a song of a queued one, of the
// intro or of a file its maker may not read: none is taken, each stays and
// says why, and nothing is copied or changed through it.
TEST_F(HostileUploadTest, ALinkWhereOthersMayWriteStaysAndSaysWhy) {
  const fs::path queued = temp_.make_file("queue/Q.mp3", cuedeck::testing::test_song("Q"));
  const fs::path intro = temp_.make_file("queue/intro.dat", cuedeck::testing::test_song("INTRO"));
  const fs::path secret = temp_.make_file("private.mp3", cuedeck::testing::test_song("SECRET"));
  ::chmod(secret.c_str(), 0600);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
    const char* reason;
  } links[] = {
      {"a symbolic link to a queued song", [&](const fs::path& at) { fs::create_symlink(queued, at); },
       "a symbolic link"},
      {"a symbolic link to the intro", [&](const fs::path& at) { fs::create_symlink(intro, at); }, "a symbolic link"},
      {"a symbolic link to a private file", [&](const fs::path& at) { fs::create_symlink(secret, at); },
       "a symbolic link"},
      {"a hard link to a queued song", [&](const fs::path& at) { fs::create_hard_link(queued, at); },
       "a file with another hard link"},
      {"a hard link to a private file", [&](const fs::path& at) { fs::create_hard_link(secret, at); },
       "a file with another hard link"},
  };
  for (const auto& link : links) {
    const fs::path upload = upload_path("M.mp3");
    link.make(upload);  // a link is refused before any settle time is asked
    const auto entry = find_exact_entry(this->upload(), "M.mp3");
    ASSERT_TRUE(entry) << link.what;
    std::string error;
    EXPECT_FALSE(move_entry(*entry, queue(), {}, std::chrono::seconds(0), nullptr, &error)) << link.what;
    EXPECT_EQ(error, link.reason) << link.what;
    const auto refusal = why_not_taken_in(*entry, queue(), std::chrono::seconds(0));
    ASSERT_TRUE(refusal) << link.what;
    EXPECT_EQ(refusal->kind, Refusal::Kind::link) << link.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(upload))) << link.what;
    EXPECT_FALSE(fs::exists(fs::symlink_status(queue() / "M.mp3"))) << link.what;
    fs::remove(upload);
  }
  EXPECT_EQ(fs::hard_link_count(queued), 1u);
  EXPECT_EQ(TempDrive::read(queued), cuedeck::testing::test_song("Q"));
}

// A loudness record says how far the player may raise a song: one an
// uploader set must not survive the intake, whether the file is renamed in
// (its own upload) or copied (another owner's); one the service's own
// folders hold stays with the song on its way to the play folder.
TEST_F(HostileUploadTest, ALoudnessRecordFromASharedFolderIsGoneOnArrival) {
  const std::string forged = "loudness-1 forged -70.0 -60.0";
  std::vector<std::string> owners = {"own"};
  if (is_root()) owners.push_back("other");
  for (const auto& owner : owners) {
    for (const auto& item : fs::directory_iterator(queue())) fs::remove(item.path());
    const fs::path song = temp_.make_file("upload/S.mp3", cuedeck::testing::test_song("S"));
    ASSERT_EQ(::lsetxattr(song.c_str(), kLoudnessAttribute, forged.data(), forged.size(), 0), 0)
        << "user extended attributes are needed here";
    if (owner == "other") {
      ASSERT_EQ(::chown(song.c_str(), kOtherUser, static_cast<gid_t>(-1)), 0);
    }
    TempDrive::settle(song);
    take_in_all();
    ASSERT_TRUE(fs::exists(queue() / "S.mp3")) << owner;
    char probe[64];
    EXPECT_LT(::lgetxattr((queue() / "S.mp3").c_str(), kLoudnessAttribute, probe, sizeof probe), 0) << owner;
  }
  temp_.make_folder("playing");
  ::chmod((temp_ / "playing").c_str(), 0755);
  const std::string ours = "loudness-1 ours";
  ASSERT_EQ(::lsetxattr((queue() / "S.mp3").c_str(), kLoudnessAttribute, ours.data(), ours.size(), 0), 0);
  const auto entry = find_entry(queue(), "S.mp3");
  ASSERT_TRUE(entry);
  std::string error;
  ASSERT_TRUE(move_entry(*entry, temp_ / "playing", {}, std::chrono::seconds(0), nullptr, &error)) << error;
  char kept[64];
  const ssize_t length = ::lgetxattr((temp_ / "playing/S.mp3").c_str(), kLoudnessAttribute, kept, sizeof kept);
  EXPECT_EQ(std::string(kept, static_cast<size_t>(std::max<ssize_t>(length, 0))), ours);
}

TEST_F(HostileUploadTest, TheReasonAFileStaysIsTheMovesOwn) {
  ASSERT_EQ(::mkfifo(upload_path("F.mp3").c_str(), 0666), 0);
  temp_.make_file("upload/Q.mp3", cuedeck::testing::test_song("Q"));
  temp_.make_file("queue/Q.mp3", cuedeck::testing::test_song("queued"));
  temp_.make_file("upload/S.mp3", cuedeck::testing::test_song("S"));
  const auto reason_for = [&](const char* name) {
    const auto entry = find_exact_entry(upload(), name);
    return entry ? why_not_taken_in(*entry, queue(), std::chrono::seconds(0)) : std::nullopt;
  };
  ASSERT_TRUE(reason_for("F.mp3"));
  EXPECT_EQ(reason_for("F.mp3")->kind, Refusal::Kind::not_a_file);
  ASSERT_TRUE(reason_for("Q.mp3"));
  EXPECT_EQ(reason_for("Q.mp3")->kind, Refusal::Kind::name_taken);
  EXPECT_FALSE(reason_for("S.mp3")) << "a song that can move is not refused";
  // Still being written: not refused, only waiting.
  const auto writing = find_exact_entry(upload(), "S.mp3");
  ASSERT_TRUE(writing);
  EXPECT_FALSE(why_not_taken_in(*writing, queue(), std::chrono::seconds(60)));
}

// A folder large enough to keep a listing memory, that others may write.
class ForgedMemoryTest : public HostileUploadTest {
 protected:
  ForgedMemoryTest() {
    for (std::size_t i = 0; i < kRememberedFolderSize; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "junk%03zu.txt", i);
      TempDrive::settle(temp_.make_file(std::string("upload/") + name, "junk"));
    }
    TempDrive::settle(temp_.make_file("upload/Q.mp3", "alice"));
    fs::create_directory(temp_ / "elsewhere");
  }
  fs::path memory_file() const { return upload() / kListingMemoryName; }

  // What mallory writes: the folder's own change time, names of her
  // choice with made-up arrivals, in a file that is not the lister's own.
  void forge(const std::vector<std::pair<std::string, std::int64_t>>& records) {
    std::vector<RememberedFile> files;
    std::uint64_t inode = 1;
    for (const auto& [name, arrival] : records) {
      files.push_back({name, inode++, arrival, arrival, true, arrival});
    }
    // Made first, so that writing it leaves the folder's time as it is.
    fs::remove(memory_file());
    std::ofstream(memory_file(), std::ios::binary).close();
    ::chmod(memory_file().c_str(), 0666);
    if (is_root()) {
      ASSERT_EQ(::chown(memory_file().c_str(), kOtherUser, kOtherUser), 0);
    }
    std::ofstream(memory_file(), std::ios::binary | std::ios::trunc)
        << ListingMemory::encode(files, testing::change_time_ns(upload()));
  }

  std::vector<std::string> listed_mp3s() {
    std::vector<std::string> names;
    for (const auto& entry : match_entries(upload(), "*.mp3", true)) names.push_back(entry.dos_name);
    return names;
  }
};

TEST_F(ForgedMemoryTest, AForgedMemoryNeitherHidesNorInventsNorReordersSongs) {
  fs::create_directory_symlink(temp_ / "elsewhere", upload() / "A1");
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> records;
  } forgeries[] = {
      {"a name through a link of hers", {{"A1/Q.mp3", 1}, {"Q.mp3", 2}}},
      {"a name of another folder", {{"../queue/Q.mp3", 1}}},
      {"junk only", {{"junk000.txt", 1}, {"junk001.txt", 2}}},
      {"made-up arrivals", {{"Q.mp3", 9'000'000'000'000'000'000}, {"junk000.txt", 1}}},
  };
  for (const auto& forgery : forgeries) {
    forge(forgery.records);
    EXPECT_EQ(listed_mp3s(), std::vector<std::string>{"Q.mp3"}) << forgery.what;
    const auto all = list_folder(upload());
    EXPECT_EQ(all.size(), kRememberedFolderSize + 2) << forgery.what;  // the junk, Q and the link
    for (const auto& entry : all) {
      EXPECT_FALSE(entry.recalled) << forgery.what << ": " << entry.host_name;
      EXPECT_EQ(entry.host_name.find('/'), std::string::npos) << forgery.what;
    }
    // Replaced by one of the lister's own.
    struct stat info;
    ASSERT_EQ(::lstat(memory_file().c_str(), &info), 0) << forgery.what;
    EXPECT_EQ(info.st_uid, ::geteuid()) << forgery.what;
    EXPECT_EQ(info.st_mode & 022, 0u) << forgery.what;
  }
  EXPECT_TRUE(fs::is_empty(temp_ / "elsewhere"));
}

TEST_F(ForgedMemoryTest, APipeUnderTheMemorysNameHoldsNoListing) {
  fs::remove(memory_file());
  ASSERT_EQ(::mkfifo(memory_file().c_str(), 0666), 0);
  EXPECT_EQ(listed_mp3s(), std::vector<std::string>{"Q.mp3"});
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(memory_file()))) << "replaced by a memory of ours";
}

TEST(HostileRedirection, APipeOrDeviceAsATargetIsRefusedWithoutWaiting) {
  TempDrive temp;
  temp.make_folder("mp3serv");
  ASSERT_EQ(::mkfifo((temp / "mp3serv/check.txt").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", temp / "mp3serv/zero.txt");
  const Drive drive(temp.root());
  for (const char* target : {"c:\\mp3serv\\check.txt", "c:\\mp3serv\\zero.txt"}) {
    for (const bool append : {false, true}) {
      UniqueFd fd;
      std::string error;
      EXPECT_FALSE(open_for_output(drive, target, append, &fd, &error)) << target;
      EXPECT_FALSE(error.empty()) << target;
    }
  }
  // A regular file still opens, replaced or appended to.
  temp.make_file("mp3serv/playlist.txt", "old");
  UniqueFd fd;
  std::string error;
  ASSERT_TRUE(open_for_output(drive, "c:\\mp3serv\\playlist.txt", false, &fd, &error)) << error;
  ASSERT_EQ(::write(fd.get(), "new", 3), 3);
  fd.reset();
  EXPECT_EQ(TempDrive::read(temp / "mp3serv/playlist.txt"), "new");
  ASSERT_TRUE(append_line(drive, "c:\\mp3serv\\playlist.txt", "EMPTY", &error)) << error;
  EXPECT_EQ(TempDrive::read(temp / "mp3serv/playlist.txt"), "newEMPTY\r\n");
}

}  // namespace
}  // namespace cuedeck::dos
