// An open host folder for reading its names, closed when it goes out of
// scope, so that nothing thrown while a listing is made leaks the handle.
#pragma once

#include <dirent.h>

#include <filesystem>

namespace cuedeck::dos {

class DirectoryStream {
 public:
  explicit DirectoryStream(const std::filesystem::path& folder) : dir_(::opendir(folder.c_str())) {}
  DirectoryStream(const DirectoryStream&) = delete;
  DirectoryStream& operator=(const DirectoryStream&) = delete;
  ~DirectoryStream() {
    if (dir_ != nullptr) ::closedir(dir_);
  }

  bool is_open() const { return dir_ != nullptr; }
  int fd() const { return ::dirfd(dir_); }
  // The next entry, "." and ".." included; null at the end.
  const dirent* next() { return ::readdir(dir_); }

 private:
  DIR* dir_;
};

}  // namespace cuedeck::dos
