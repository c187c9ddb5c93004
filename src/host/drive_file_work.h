// The controller's direct file work, done through the drive layer, and its
// operator log, written to standard error when that is not the screen.
#pragma once

#include "controller/ports/direct_file_work.h"
#include "dos/drive.h"

namespace cuedeck {

class DriveFileWork final : public DirectFileWork {
 public:
  explicit DriveFileWork(const dos::Drive& drive) : drive_(drive) {}
  std::string append_line(std::string_view dos_path, std::string_view text) override;
  bool move_file(std::string_view dos_name, std::string_view dos_folder) override;
  bool rename_file(std::string_view dos_name, std::string_view new_name) override;
  bool file_exists(std::string_view dos_path) override;

 private:
  const dos::Drive& drive_;
};

// The journal on standard error, with host paths from the drive.
class JournalLog final : public OperatorLog {
 public:
  explicit JournalLog(const dos::Drive& drive) : drive_(drive) {}
  void write_line(std::string_view line) override;
  void history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) override;

 private:
  // The host file or folder a DOS path names, or where it would be made.
  std::string host_path(std::string_view dos_path) const;

  const dos::Drive& drive_;
};

}  // namespace cuedeck
