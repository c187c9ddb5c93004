// Maps a call site's file and line onto its code position.
#include "controller/code_position.h"

#include <array>
#include <string_view>

namespace cuedeck {
namespace {

// The order is part of the result: the index picks the thousands, so moving or inserting a name
// renumbers the files after it.
constexpr std::array<std::string_view, 5> kControllerFiles = {
    "history_log.cc", "startup.cc", "service_cycle.cc", "idle_wait.cc",
    "screens.cc"};

// The name must be a whole path component: "src/startup.cc" matches "startup.cc", "my_startup.cc"
// does not. The equal-size case returns early because the index below would otherwise wrap around
// below zero.
bool ends_with_file(std::string_view path, std::string_view file) {
  if (!path.ends_with(file)) return false;
  if (path.size() == file.size()) return true;
  return path[path.size() - file.size() - 1] == '/';
}

}  // namespace

int code_position(const std::source_location& where) {
  const std::string_view path = where.file_name();
  for (std::size_t i = 0; i < kControllerFiles.size(); ++i) {
    if (ends_with_file(path, kControllerFiles[i])) {
      return static_cast<int>((i + 1) * 1000 + where.line() % 1000);
    }
  }
  // Zero marks a file outside the list; listed files start at 1000, so the two cannot be confused.
  return 0;
}

}  // namespace cuedeck
