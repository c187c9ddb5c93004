// The controller's direct file work, done through the drive layer, and its
// operator log, written to standard error when that is not the screen.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "dos/drive.h"
#include "ports/direct_file_work.h"
#include "ports/operator_log.h"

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

// The journal on standard error, with host paths from the drive.
class JournalLog final : public OperatorLog {
 public:
  explicit JournalLog(const dos::Drive& drive);
  void write_line(std::string_view line) override;
  void history_event(HistoryEvent event, std::string_view song, std::string_view dos_path) override;

 private:
  // The host file or folder of one of the service's fixed DOS paths, or
  // where it would be made. Resolved once: resolving lists the folders on
  // the way, the queue with every song in it among them.
  const std::string& host_path(std::string_view dos_path);
  // A song in one of those folders, found by its DOS-side name.
  std::string song_path(std::string_view dos_folder, std::string_view song);

  const dos::Drive& drive_;
  // Fixed for the run: a history line costs nothing more without a journal.
  const bool open_;
  std::map<std::string, std::string, std::less<>> host_paths_;
};

}  // namespace cuedeck
