// Standard output and standard error of the interpreter. Text is CP437;
// every line ends with CR LF. A terminal gets the text as UTF-8, the way
// the console draws it; files and pipes get the CP437 bytes themselves.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck::shell {

class Output {
 public:
  explicit Output(int fd);
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  void text(std::string_view cp437);
  void line(std::string_view cp437);
  // Writes what is buffered; false when the descriptor refused it.
  bool flush();

 private:
  int fd_;
  bool to_terminal_;
  std::string pending_;
};

}  // namespace cuedeck::shell
