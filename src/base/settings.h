// Every setting a Cuedeck program takes from its environment, read once at
// the program's start and passed down from there; nothing below main looks
// at the environment again, and tests construct the settings they need.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "base/loudness_setting.h"
#include "base/program_search.h"

namespace cuedeck {

inline constexpr std::chrono::seconds kDefaultSettleTime{2};
inline constexpr std::chrono::seconds kLongestSettleTime{86400};

struct Settings {
  // Drive C:: CUEDECK_DRIVE_C, else ${XDG_DATA_HOME:-$HOME/.local/share}/cuedeck/drive_c.
  // Always absolute: a relative CUEDECK_DRIVE_C is taken from the working
  // directory at start.
  std::filesystem::path drive_root;
  // CUEDECK_SETTLE_SECONDS (0 to 86400, default 2): a file changed within
  // this time is still being written.
  std::chrono::seconds settle_time{kDefaultSettleTime};
  // CUEDECK_AUDIO: where the player's sound goes; unset for the default.
  std::optional<std::string> audio;
  // CUEDECK_JOURNAL_FD: the service's journal, which its commands inherit
  // open under this number; unset when the service has none.
  std::optional<int> journal_fd;
  // PATH: where external programs are looked for; kDefaultSearchPath when
  // it is unset.
  std::string search_path{kDefaultSearchPath};
  // CUEDECK_LOUDNESS: what the player levels songs to. The service reads it
  // too, so that a typo stops it before any song is touched.
  LoudnessSetting loudness;
};

// From "NAME=value" entries ending with a null pointer. A malformed value
// refuses the settings: none, with "NAME must be ..., not 'VALUE'" in
// *error; every program then refuses to start with that line and exits 2.
// Malformed: a CUEDECK_SETTLE_SECONDS or CUEDECK_JOURNAL_FD that is set and
// not empty but not a whole number (the settle time from 0 to 86400), a
// CUEDECK_LOUDNESS that parse_loudness_setting() refuses. A
// journal number that is not an open descriptor, or a terminal, is no
// journal.
std::optional<Settings> read_settings(const char* const* environment, std::string* error);

}  // namespace cuedeck
