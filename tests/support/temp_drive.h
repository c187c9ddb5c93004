// A temporary drive C: folder (a TempFolder), removed afterwards, with small
// helpers to make files in a known arrival order.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "support/temp_folder.h"

namespace cuedeck::testing {

inline std::int64_t change_time_ns(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

class TempDrive {
 public:
  TempDrive() : folder_("cuedeck-drive"), root_(folder_.path()) {}
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(std::string_view relative) const { return root_ / relative; }

  void make_folder(std::string_view relative) const { std::filesystem::create_directories(root_ / relative); }

  // Writes a file whose change time is later than that of every file made
  // before it through these helpers, so arrival order is known without
  // sleeping: a chmod bumps the change time until the clock has moved on.
  std::filesystem::path make_file(std::string_view relative, std::string_view contents) {
    const auto path = root_ / relative;
    std::ofstream(path, std::ios::binary) << contents;
    after_last_arrival(path);
    return path;
  }

  void after_last_arrival(const std::filesystem::path& path) {
    while (change_time_ns(path) <= last_arrival_ns_) ::chmod(path.c_str(), 0644);
    last_arrival_ns_ = change_time_ns(path);
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Sets the modification time back, so the file counts as settled.
  static void settle(const std::filesystem::path& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

 private:
  cuedeck::testing::TempFolder folder_;
  std::filesystem::path root_;
  std::int64_t last_arrival_ns_ = 0;
};

// Changes the working directory for one scope.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::filesystem::path& path) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace cuedeck::testing
