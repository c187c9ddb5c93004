// File work the controller does itself, through the drive layer, when the
// command that would do it is longer than the interpreter takes (124
// characters): a cut command would lose its redirection or its destination.
#pragma once

#include <string_view>

namespace cuedeck {

class DirectFileWork {
 public:
  virtual ~DirectFileWork() = default;
  // Same effect as echo TEXT>>PATH.
  virtual void append_line(std::string_view dos_path, std::string_view text) = 0;
  // Same effect as move NAME FOLDER; false when the file did not move.
  virtual bool move_file(std::string_view dos_name, std::string_view dos_folder) = 0;
};

}  // namespace cuedeck
