// The controller's direct file work, done through the drive layer.
#pragma once

#include "controller/direct_file_work.h"
#include "dos/drive.h"

namespace cuedeck {

class DriveFileWork final : public DirectFileWork {
 public:
  explicit DriveFileWork(const dos::Drive& drive) : drive_(drive) {}
  void append_line(std::string_view dos_path, std::string_view text) override;
  bool move_file(std::string_view dos_name, std::string_view dos_folder) override;

 private:
  const dos::Drive& drive_;
};

}  // namespace cuedeck
