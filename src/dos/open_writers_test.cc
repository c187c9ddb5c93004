// Open writers as the intake sees them: a writer that pauses keeps its
// file from moving for as long as it has it open, whatever its times say.
#include "dos/open_writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/unique_fd.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "support/temp_drive.h"
#include "support/test_song.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;
using testing::TempDrive;

// A child process that holds `path` open with `flags` until the holder
// goes (its pipe then closes), so the descriptor is another process's.
class Holder {
 public:
  Holder(const fs::path& path, int flags) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[1]);
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
      char byte;
      while (fd >= 0 && ::read(fds[0], &byte, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    go_ = UniqueFd(fds[1]);
    for (int i = 0; i < 2000 && !holds(path); ++i) ::usleep(1000);
  }
  ~Holder() {
    go_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;

 private:
  // The child's open descriptors name the file once it has opened it.
  bool holds(const fs::path& path) const {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ignored)) {
      std::error_code error;
      if (fs::read_symlink(entry.path(), error) == path) return true;
    }
    return false;
  }

  pid_t pid_ = -1;
  UniqueFd go_;
};

TEST(OpenWriters, OnlyADescriptorOpenForWritingCounts) {
  TempDrive temp;
  const fs::path file = temp.make_file("song.mp3", cuedeck::testing::test_song("song"));
  EXPECT_EQ(open_writers(file), OpenWriters::none);
  {
    const Holder reader(file, O_RDONLY);
    EXPECT_EQ(open_writers(file), OpenWriters::none) << "a reader is no writer";
  }
  for (const int flags : {O_WRONLY, O_RDWR, O_WRONLY | O_APPEND}) {
    const Holder writer(file, flags);
    EXPECT_EQ(open_writers(file), OpenWriters::some) << flags;
  }
  EXPECT_EQ(open_writers(file), OpenWriters::none) << "the writer has gone";
  ASSERT_EQ(::mkfifo((temp / "pipe.mp3").c_str(), 0600), 0);
  EXPECT_EQ(open_writers(temp / "pipe.mp3"), OpenWriters::unknown);
  EXPECT_EQ(open_writers(temp / "missing.mp3"), OpenWriters::unknown);
}

// Settled by its times, but still open: the move leaves it, and takes it
// once its writer has closed it. A settle time of zero waits for nothing.
TEST(OpenWriters, AMoveWaitsForAWriterThatPauses) {
  TempDrive temp;
  temp.make_folder("upload");
  temp.make_folder("queue");
  const fs::path file = temp.make_file("upload/slow.mp3", cuedeck::testing::test_song("slow"));
  TempDrive::settle(file);
  const auto entry = [&] { return *find_exact_entry(temp / "upload", "slow.mp3"); };
  std::string error;
  {
    const Holder writer(file, O_WRONLY | O_APPEND);
    EXPECT_FALSE(move_entry(entry(), temp / "queue", {}, std::chrono::seconds(2), nullptr, &error));
    EXPECT_EQ(error, kLeftForALaterMove);
    EXPECT_FALSE(why_not_taken_in(entry(), temp / "queue", std::chrono::seconds(2))) << "waiting, not refused";
    EXPECT_TRUE(fs::exists(file));
  }
  EXPECT_TRUE(move_entry(entry(), temp / "queue", {}, std::chrono::seconds(2), nullptr, &error)) << error;
  EXPECT_TRUE(fs::exists(temp / "queue/slow.mp3"));
}

}  // namespace
}  // namespace cuedeck::dos
