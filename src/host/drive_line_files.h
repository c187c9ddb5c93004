// The line files and working directory on drive C:: DOS names resolved
// through the drive layer, file blocks with their 128-byte buffers kept
// newest first, and the device names that are not files.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dos/drive.h"
#include "ports/line_files.h"

namespace cuedeck {

class DriveLineFiles final : public LineFiles {
 public:
  explicit DriveLineFiles(const dos::Drive& drive);
  ~DriveLineFiles() override;
  DriveLineFiles(const DriveLineFiles&) = delete;
  DriveLineFiles& operator=(const DriveLineFiles&) = delete;

  void change_directory(std::string_view path) override;
  void open_for_input(std::string_view name, int file_number,
                      int buffer_size = 128) override;
  std::string read_field(int file_number) override;
  void close_all_files() override;

  int open_file_count() const { return static_cast<int>(open_files_.size()); }

 private:
  struct OpenFile;

  const dos::Drive& drive_;
  std::vector<std::unique_ptr<OpenFile>> open_files_;  // newest first
};

// A name as handed to the system: a-z in capitals, at most 255 characters.
std::string prepared_name(std::string_view name);

}  // namespace cuedeck
