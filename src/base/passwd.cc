// C stdio, not iostreams: their set-up would cost every interpreter start.
#include "base/passwd.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace cuedeck {

std::optional<std::vector<std::string>> passwd_entry(uid_t uid) {
  // The e flag closes the descriptor on exec, so a program started meanwhile does not inherit it.
  std::FILE* passwd = std::fopen("/etc/passwd", "re");
  if (!passwd) return std::nullopt;
  std::optional<std::vector<std::string>> found;
  char* line = nullptr;
  std::size_t capacity = 0;
  const std::string wanted = std::to_string(uid);
  while (!found && ::getline(&line, &capacity, passwd) > 0) {
    std::vector<std::string> fields;
    std::string_view rest(line);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    for (std::size_t colon; (colon = rest.find(':')) != std::string_view::npos;
         rest.remove_prefix(colon + 1)) {
      fields.emplace_back(rest.substr(0, colon));
    }
    fields.emplace_back(rest);
    // Seven fields at least, so callers may index the name and the home folder unchecked; a
    // shorter line is passed over.
    if (fields.size() >= 7 && fields[2] == wanted) found = std::move(fields);
  }
  // getline allocates this buffer and reuses it from line to line, so it is freed once, after the
  // loop.
  std::free(line);
  std::fclose(passwd);
  return found;
}

std::string user_name(uid_t uid) {
  const auto entry = passwd_entry(uid);
  return entry ? (*entry)[0] : std::to_string(uid);
}

}  // namespace cuedeck
