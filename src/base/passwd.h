// The user database as the programs read it: /etc/passwd directly rather
// than through the name service, since the interpreter is linked
// statically to start fast and a static name-service lookup would need the
// shared libraries after all.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace cuedeck {

// The fields of the user's line (name, password, uid, gid, comment, home,
// shell), or nullopt when there is none.
std::optional<std::vector<std::string>> passwd_entry(uid_t uid);

// The user's name, or the number when the database has none.
std::string user_name(uid_t uid);

}  // namespace cuedeck
