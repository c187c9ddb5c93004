// The controller's operator log: the journal on standard error, written
// only when that is not the screen.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "ports/operator_log.h"

namespace cuedeck {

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
