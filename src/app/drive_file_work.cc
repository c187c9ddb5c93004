// Forwards to the drive layer's append and move, which the interpreter's
// echo and move use too, so both ways have the same effect.
#include "app/drive_file_work.h"

#include "dos/file_operations.h"

namespace cuedeck {

void DriveFileWork::append_line(std::string_view dos_path, std::string_view text) {
  dos::append_line(drive_, dos_path, text);
}

bool DriveFileWork::move_file(std::string_view dos_name, std::string_view dos_folder) {
  return dos::move_file(drive_, dos_name, dos_folder);
}

}  // namespace cuedeck
