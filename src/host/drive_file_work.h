// The controller's direct file work, done through the drive layer.
#pragma once

#include <cstdint>
#include <string_view>
#include <string>

#include "dos/drive.h"
#include "ports/direct_file_work.h"

namespace cuedeck {

class DriveFileWork final : public DirectFileWork {
 public:
  explicit DriveFileWork(const dos::Drive& drive) : drive_(drive) {}
  std::string append_line(std::string_view dos_path, std::string_view text) override;
  bool move_file(std::string_view dos_name, std::string_view dos_folder) override;
  bool rename_file(std::string_view dos_name, std::string_view new_name) override;
  bool file_exists(std::string_view dos_path) override;
  std::int64_t file_size(std::string_view dos_path) override;
  std::string line_appended(std::string_view dos_path, std::string_view text,
                            std::int64_t size_before) override;

 private:
  const dos::Drive& drive_;
};

// Where a line for this DOS path would land, for the operator: the host
// file when it exists or the folder it would be made in.
std::string host_target(const dos::Drive& drive, std::string_view dos_path);

}  // namespace cuedeck
