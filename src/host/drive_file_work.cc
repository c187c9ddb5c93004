// Forwards to the drive layer's append, move and rename, which the
// interpreter's echo, move and rename use too, so both ways have the same
// effect.
#include "host/drive_file_work.h"

#include "base/journal.h"
#include "dos/dos_names.h"
#include "dos/file_operations.h"

namespace cuedeck {
namespace {

// Where a line for this DOS path would land, for the operator: the host
// file when it exists or the folder it would be made in.
std::string host_target(const dos::Drive& drive, std::string_view dos_path) {
  auto location = drive.locate(dos_path);
  if (!location) return std::string(dos_path);
  if (location->entry) return location->entry->host_path.string();
  return (location->folder / dos::host_name_from_dos(location->name)).string();
}

}  // namespace

std::string DriveFileWork::append_line(std::string_view dos_path, std::string_view text) {
  std::string error;
  if (dos::append_line(drive_, dos_path, text, &error)) return {};
  return host_target(drive_, dos_path) + ": " + error;
}

bool DriveFileWork::move_file(std::string_view dos_name, std::string_view dos_folder) {
  // The controller checks where the song is; why it did not move is not its.
  return dos::move_file(drive_, dos_name, dos_folder, nullptr);
}

bool DriveFileWork::rename_file(std::string_view dos_name, std::string_view new_name) {
  return dos::rename_file(drive_, dos_name, new_name, nullptr);
}

// Exactly this name: after one of two case twins has moved, the other
// must not pass for it. A link counts as the entry it is, wherever it
// leads: a move carries the link itself.
bool DriveFileWork::file_exists(std::string_view dos_path) {
  auto location = drive_.locate(dos_path);
  if (!location || !location->entry || location->entry->is_folder) return false;
  return location->entry->dos_name == location->name;
}

void JournalLog::write_line(std::string_view line) { write_to_journal(line); }

}  // namespace cuedeck
