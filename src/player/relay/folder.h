// The folder that holds the audio relay's socket and lock. Whoever can
// write in it can put a socket of their own in the relay's place or make a
// player wait on a lock that is never let go, so it must be the user's
// alone; one that is not is refused, never repaired or entered.
//
// Anyone may make /tmp/cuedeck-UID before the user's first player does (or
// the user's own folder may have the wrong mode). Then the relay lives in a
// fallback under the home folder, HOME/.cache/cuedeck, and not in a range
// of other names in /tmp such as /tmp/cuedeck-UID-<n>: another user can make
// every name of any range in /tmp first, and can decide which of them is the
// first free one, and when (by removing a folder of theirs later, so that
// the next player makes that name and starts a second relay while the
// first still plays). The home folder, no other user can make or change:
// it is used only when every folder on its way, from / down to HOME/.cache,
// is root's or the user's and no other user may rename or remove what is
// in it (not writable by group or others, or sticky like /tmp), checked on
// descriptors opened one folder at a time without following a link. So
// every player of the user, given the same HOME, finds the same folder and
// reaches the same relay, and no other user can take it or move it. With
// neither, no relay: each player opens the device itself.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace cuedeck::player::relay {

// The longest name the relay puts in its folder ("relay-", 16 hex digits,
// ".sock" or ".lock"). A folder whose path leaves no room for it in a
// socket address is refused.
inline constexpr std::size_t kLongestEntryName = 27;

// The folder of the relay: the preferred one, `runtime_dir`
// (XDG_RUNTIME_DIR) / cuedeck when that is set and private, else
// `shared_temp` / cuedeck-UID; when that is refused, the fallback `home`
// (HOME) / .cache / cuedeck. Folders are made with mode 0700 when missing
// (HOME itself never). A folder that exists is used only when it is a real
// folder (not a link), owned by this user, that neither group nor others
// may write. When the preferred folder is refused, `why` gets one line that
// names it, its owner and mode, what to do, and the fallback used instead,
// or why that is refused too (then nullopt: no relay). Empty otherwise.
std::optional<std::filesystem::path> private_folder(const char* runtime_dir,
                                                    const std::filesystem::path& shared_temp, const char* home,
                                                    std::string* why);

}  // namespace cuedeck::player::relay
