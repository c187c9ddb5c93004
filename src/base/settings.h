// Every setting a Cuedeck program takes from its environment, read once at
// the program's start and passed down from there; nothing below main looks
// at the environment again, and tests construct the settings they need.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace cuedeck {

struct Settings {
  // Drive C:: CUEDECK_DRIVE_C, else ${XDG_DATA_HOME:-$HOME/.local/share}/cuedeck/drive_c.
  // Always absolute: a relative CUEDECK_DRIVE_C is taken from the working
  // directory at start.
  std::filesystem::path drive_root;
  // CUEDECK_SETTLE_SECONDS (0 to 86400, default 2): a file changed within
  // this time is still being written.
  std::chrono::seconds settle_time{2};
  // CUEDECK_AUDIO: where the player's sound goes; unset for the default.
  std::optional<std::string> audio;
  // CUEDECK_JOURNAL_FD: the service's journal, which its commands inherit
  // open under this number; unset when the service has none.
  std::optional<int> journal_fd;
};

inline constexpr std::chrono::seconds kDefaultSettleTime{2};

// From "NAME=value" entries ending with a null pointer.
Settings read_settings(const char* const* environment);

// The settle time a CUEDECK_SETTLE_SECONDS value gives; the default for a
// missing or malformed one.
std::chrono::seconds parse_settle_time(const char* value);

}  // namespace cuedeck
