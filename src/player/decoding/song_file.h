// The song file, opened once and owned for the player's lifetime; the
// decoder reads it through the descriptor.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/unique_fd.h"

namespace cuedeck::player {

class SongFile {
 public:
  // nullopt with the reason ("No such file or directory", "is a directory")
  // in *error.
  static std::optional<SongFile> open(const std::filesystem::path& path, std::string* error);

  int fd() const { return fd_.get(); }
  long long size() const { return size_; }

 private:
  SongFile(UniqueFd fd, long long size) : fd_(std::move(fd)), size_(size) {}
  UniqueFd fd_;
  long long size_;
};

}  // namespace cuedeck::player
