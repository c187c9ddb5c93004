// The song file, opened once and owned for the player's lifetime; the
// decoder reads it through the descriptor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cuedeck::player {

class SongFile {
 public:
  // nullopt with the reason ("No such file or directory", "is a directory")
  // in *error.
  static std::optional<SongFile> open(const std::filesystem::path& path, std::string* error);

  SongFile(SongFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  SongFile& operator=(SongFile&&) = delete;
  SongFile(const SongFile&) = delete;
  ~SongFile();

  int fd() const { return fd_; }
  long long size() const { return size_; }

 private:
  SongFile(int fd, long long size) : fd_(fd), size_(size) {}
  int fd_;
  long long size_;
};

}  // namespace cuedeck::player
