// The folder that holds the audio relay's socket and lock. Whoever can
// write in it can put a socket of their own in the relay's place or make a
// player wait on a lock that is never let go, so it must be the user's
// alone; one that is not is refused, never repaired or entered.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cuedeck::player::relay {

// `runtime_dir` (XDG_RUNTIME_DIR) / cuedeck when that is set and private,
// else `shared_temp` / cuedeck-UID; made with mode 0700 when missing. A
// folder that exists is used only when it is a real folder (not a link),
// owned by this user, that neither group nor others may write. nullopt when
// it is refused, with one line in `why` that names the folder, its owner
// and mode, and what to do.
std::optional<std::filesystem::path> private_folder(const char* runtime_dir,
                                                    const std::filesystem::path& shared_temp, std::string* why);

}  // namespace cuedeck::player::relay
