// A host file opened read-only for a line file, and the working-directory
// change, with failures raised as mapped run-time errors.
#pragma once

#include <filesystem>

#include "base/unique_fd.h"
#include "host/field_reader.h"

namespace cuedeck {

class HostFile final : public ByteSource {
 public:
  // Raises the mapped error when the system refuses the open.
  explicit HostFile(const std::filesystem::path& path);

  std::size_t read(std::span<std::uint8_t> into) override;
  bool is_character_device() const { return character_device_; }
  bool is_directory() const { return directory_; }
  // Closes the handle; raises the mapped error when the system refuses.
  void close();

 private:
  UniqueFd fd_;
  bool character_device_ = false;
  bool directory_ = false;
};

void change_working_directory(const std::filesystem::path& folder);

}  // namespace cuedeck
