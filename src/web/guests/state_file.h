// A small file kept whole in the guest page's state folder: read with a
// bound on its size, written to a temporary name, flushed and renamed over
// the old one, so a crash leaves the old file or the new, never half.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck::web {

class StateFile {
 public:
  // The file `name` in `folder`, which is made (0700) when missing; nullopt,
  // with `error`, when it cannot be, or when the folder or the file is not
  // this user's own alone: a symlink, owned by another user, or writable by
  // the group or others. A book someone else could have written is never
  // read.
  static std::optional<StateFile> in_folder(const std::filesystem::path& folder, const std::string& name,
                                            std::string* error);

  // The file's text; nullopt when there is none, and also, with `error`,
  // when it is no regular file, cannot be read, or is larger than `max_bytes`.
  std::optional<std::string> read(std::size_t max_bytes, std::string* error) const;
  bool write(std::string_view text, std::string* error) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StateFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace cuedeck::web
