// File work the controller does itself, through the drive layer: history
// lines, moves and renames whose command would be longer than the
// interpreter takes (124 characters: a cut command would lose its
// redirection or destination), appended whole or not at all; and checking
// what a command really did, so that a failed move is never logged or
// played as if it had worked, and a history line that did not arrive is
// told to the operator with its reason.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cuedeck {

class DirectFileWork {
 public:
  virtual ~DirectFileWork() = default;
  // Same effect as echo TEXT>>PATH. Empty when the line was written, else
  // what stopped it, naming the host file and the reason.
  virtual std::string append_line(std::string_view dos_path, std::string_view text) = 0;
  // Same effect as move NAME FOLDER; false when the file did not move.
  virtual bool move_file(std::string_view dos_name, std::string_view dos_folder) = 0;
  // Same effect as rename NAME NEW_NAME in the current folder.
  virtual bool rename_file(std::string_view dos_name, std::string_view new_name) = 0;
  // Whether the DOS path names an existing file.
  virtual bool file_exists(std::string_view dos_path) = 0;
  // The size of the file the DOS path names, or -1 when there is none: a
  // look before a command appends a line to it.
  virtual std::int64_t file_size(std::string_view dos_path) = 0;
  // Whether that file grew from `size_before` by exactly `text` and its
  // CR LF, as an echo TEXT>>PATH appends it: empty when it did, else what
  // went wrong, naming the host file. Looks only; never fails.
  virtual std::string line_appended(std::string_view dos_path, std::string_view text,
                                    std::int64_t size_before) = 0;
};

}  // namespace cuedeck
