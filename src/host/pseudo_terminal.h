// The pseudo-terminal that commands run on, kept for the whole run: the
// master side that the service reads output from and writes keys into,
// and a slave kept open here so keys a command leaves unread stay queued.
#pragma once

#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace cuedeck {

class PseudoTerminal {
 public:
  // Raises the mapped run-time error when the system has no terminal left.
  PseudoTerminal(int rows, int columns);

  int master_fd() const { return master_.get(); }
  // The slave's name, for the command to open as its terminal.
  const std::string& slave_path() const { return slave_path_; }

  // Before each command: the terminal's modes set afresh (whatever the last
  // command left) and stale output of earlier left-overs dropped (one read's
  // worth).
  void prepare_for_command();

  // The output readable now, without waiting ("" when none); at most 64 KiB
  // at a time, so that a command that never stops writing cannot hold the
  // caller in one read.
  std::string read_output();
  // Writes as much of `keys` as fits without waiting; returns how much.
  std::size_t write_input(std::string_view keys);

  // After a command: hands `output` everything the command wrote that has
  // not been read yet, waiting for bytes still on their way, at most `limit`.
  void drain_output(const std::function<void(std::string_view)>& output,
                    std::chrono::milliseconds limit);

  // After a command: the keys still queued for reading, in order.
  std::string take_unread_input(std::chrono::milliseconds limit);

 private:
  std::string next_marker();
  void set_modes(const termios& modes);

  UniqueFd master_;
  UniqueFd slave_;
  std::string slave_path_;
  termios command_modes_{};
  termios quiet_modes_{};
  unsigned long markers_ = 0;
};

}  // namespace cuedeck
