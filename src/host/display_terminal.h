// A terminal emulator whose screen is the display memory: a running
// command's output bytes go in, and its characters, colours, wrap and
// scroll land straight in the cells. No emulator type leaves this pair.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/display_memory.h"

namespace cuedeck {

class DisplayTerminal {
 public:
  // A terminal of 25 rows by the display's width, its cursor at `start`;
  // text without colours of its own gets `attribute`.
  DisplayTerminal(DisplayMemory& display, Position start,
                  std::uint8_t attribute);
  ~DisplayTerminal();
  DisplayTerminal(const DisplayTerminal&) = delete;
  DisplayTerminal& operator=(const DisplayTerminal&) = delete;

  // UTF-8 output of the command, in any pieces and of any size: however
  // much it is, it reaches the emulator a few KiB at a time.
  void write(std::string_view output);
  // Where the next character goes (a pending wrap shows on the last column).
  Position cursor() const;
  // What the terminal answers to the command's queries (cursor reports and
  // the like), to be fed back as its input; at most a few KiB are kept
  // between two calls, later answers are dropped.
  std::string take_replies();

 private:
  struct Emulation;
  std::unique_ptr<Emulation> emulation_;
};

}  // namespace cuedeck
