// The environment the service's commands get, and the journal line that
// says at start what the service will use.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"

namespace cuedeck::app {

// The installed player's folder, `libexec/cuedeck` beside the service's own
// `bin` folder; nullopt when there is none (a build tree).
std::optional<std::filesystem::path> installed_player_folder(const std::filesystem::path& service);

// The interpreter installed beside the service, `cuedeck-cmd` in its own
// folder, for an installed service (`player_folder` found) whose
// environment `entries` have no COMSPEC; nullopt otherwise. A build tree
// has no player folder, so there a missing COMSPEC stays error 5, as
// designed, though the interpreter is built beside it.
std::optional<std::filesystem::path> interpreter_beside(const std::filesystem::path& service,
                                                        const std::optional<std::filesystem::path>& player_folder,
                                                        const std::vector<std::string>& entries);

// `entries` ("NAME=value") with the drive in its absolute form, since every
// interpreter starts in a folder of the drive where a relative setting would
// name another place, and with `player_folder` in front of PATH, so that the
// installed player is found before any other `mp3`; and with the journal's
// descriptor, when there is one, so the player's notices reach it too.
std::vector<std::string> environment_for_commands(std::vector<std::string> entries,
                                                  const Settings& settings,
                                                  const std::optional<std::filesystem::path>& player_folder,
                                                  std::optional<int> journal_fd);

// A descriptor on the journal that the commands inherit, when standard
// error is not a terminal; it stays open for the service's life.
std::optional<int> journal_for_commands();

// "cuedeck: Cuedeck 1.2 starts: drive C: is ..., interpreter ..., player
// ..., audio ...", with its line end; `interpreter_found_beside` says the
// interpreter was found beside the service rather than given in COMSPEC.
std::string start_line(const std::vector<std::string>& command_environment, const Settings& settings,
                       bool interpreter_found_beside = false);

}  // namespace cuedeck::app
