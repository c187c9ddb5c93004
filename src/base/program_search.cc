// PATH search with stat and access, as exec would judge the candidates.
#include "base/program_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include "base/ascii.h"

namespace cuedeck {
namespace {

// stat follows links, so a link to a program counts. The regular-file test is needed because a
// folder usually has its execute bit set and would pass access.
bool is_program(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_program_on_path(std::string_view word, std::string_view search_path) {
  if (word.empty() || word.find_first_of("\\/:") != std::string_view::npos) return std::nullopt;
  const std::string lower = ascii_lower(word);
  std::size_t pos = 0;
  while (pos <= search_path.size()) {
    std::size_t end = search_path.find(':', pos);
    if (end == std::string_view::npos) end = search_path.size();
    const std::string_view folder = search_path.substr(pos, end - pos);
    pos = end + 1;
    if (folder.empty() || folder[0] != '/') continue;  // "" and "." mean the current directory
    // Both spellings are tried in one folder before the next, so an earlier folder's lower-case
    // name beats a later one's exact match.
    for (const std::string& name : {std::string(word), lower}) {
      std::string candidate(folder);
      candidate += '/';
      candidate += name;
      if (is_program(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

std::string search_path(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    // An empty PATH= counts as set and gives an empty value, not the default.
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return std::string(kDefaultSearchPath);
}

}  // namespace cuedeck
