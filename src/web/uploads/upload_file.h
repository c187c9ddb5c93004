// One song on its way into the upload folder. It is written under a
// hidden name (".cuedeck-web-XXXXXX.part", which no listing shows and no
// intake takes), in bounded chunks, flushed to disk, and only then given
// its song name in one rename that never replaces a file. A song that is
// not committed is removed when its SongUploadFile goes away, so a refused
// or broken upload leaves nothing behind. The hidden file holds an
// exclusive flock for its whole life: a hidden file nobody holds was left
// by a server that died, however recent it is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace cuedeck::web {

inline constexpr std::string_view kUploadFilePrefix = ".cuedeck-web-";
inline constexpr std::string_view kUploadFileSuffix = ".part";

class SongUploadFile {
 public:
  // Creates the hidden file in `folder`; nullptr with `error` set when it
  // cannot.
  static std::unique_ptr<SongUploadFile> create(const std::filesystem::path& folder, std::string* error);
  SongUploadFile(const SongUploadFile&) = delete;
  SongUploadFile& operator=(const SongUploadFile&) = delete;
  ~SongUploadFile();

  // Appends bytes; written out whenever the buffer is full.
  bool write(std::string_view bytes, std::string* error);
  // Writes out what is buffered and flushes the file to disk.
  bool finish(std::string* error);
  std::uint64_t size() const { return size_; }
  int fd() const { return fd_.get(); }
  const std::string& hidden_name() const { return hidden_name_; }

  // Renames the finished file to the first name from `candidates` (called
  // with 1, 2, ... until it gives an empty name) that no file in the
  // folder has, and flushes the folder. Returns the name given.
  std::optional<std::string> commit(const std::function<std::string(int)>& candidates, std::string* error);

 private:
  SongUploadFile(UniqueFd folder, UniqueFd file, std::string hidden_name);
  bool flush_buffer(std::string* error);

  UniqueFd folder_;
  UniqueFd fd_;
  std::string hidden_name_;
  std::vector<char> buffer_;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

// Free bytes for an unprivileged writer on the file system of `folder`.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);

// Removes every hidden upload file in `folder` that no live upload holds
// locked: left by a server that was stopped mid-upload. Returns how many.
int remove_leftover_upload_files(const std::filesystem::path& folder);

}  // namespace cuedeck::web
