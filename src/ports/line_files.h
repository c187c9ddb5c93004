// Working directory and line files: change directory, open for input,
// read field and close all files, failing with the run-time errors of the
// field reader (52, 53, 54, 55, 62, 64, 15, 76 and the mapped ones).
#pragma once

#include <string>
#include <string_view>

namespace cuedeck {

class LineFiles {
 public:
  virtual ~LineFiles() = default;
  virtual void change_directory(std::string_view path) = 0;
  virtual void open_for_input(std::string_view name, int file_number,
                              int buffer_size = 128) = 0;
  virtual std::string read_field(int file_number) = 0;
  virtual void close_all_files() = 0;
};

}  // namespace cuedeck
