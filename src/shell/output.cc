// Buffered writes of CP437 lines, flushed at the end of each command.
#include "shell/output.h"

#include <unistd.h>

#include <cerrno>

#include "base/cp437.h"
#include "base/utf8.h"
#include "base/write_all.h"

namespace cuedeck::shell {

Output::Output(int fd) : fd_(fd), to_terminal_(::isatty(fd) == 1) {}

void Output::text(std::string_view cp437) {
  if (to_terminal_) {
    for (char c : cp437) {
      const auto code = static_cast<std::uint8_t>(c);
      // Control codes keep their terminal meaning (CR, LF, tab, bell).
      if (code < 32 || code == 127) {
        pending_ += c;
      } else {
        append_utf8(pending_, unicode_from_cp437(code));
      }
    }
  } else {
    pending_ += cp437;
  }
}

void Output::line(std::string_view cp437) {
  text(cp437);
  pending_ += "\r\n";
}

bool Output::flush() {
  const bool ok = write_all(fd_, pending_);
  pending_.clear();
  return ok;
}

}  // namespace cuedeck::shell
