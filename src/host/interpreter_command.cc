// The interpreter path and the "/C " argument of a command run.
#include "host/interpreter_command.h"

#include "base/program_search.h"

namespace cuedeck {

std::optional<std::string> interpreter_path(
    const std::vector<std::string>& environment) {
  constexpr std::string_view kName = "COMSPEC=";
  for (const std::string& entry : environment) {
    if (!std::string_view(entry).starts_with(kName)) continue;
    std::string_view value = std::string_view(entry).substr(kName.size());
    std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    return std::string(value.substr(first));
  }
  return std::nullopt;
}

std::string search_path(const std::vector<std::string>& environment) {
  for (const std::string& entry : environment) {
    if (entry.starts_with("PATH=")) return entry.substr(5);
  }
  return std::string(kDefaultSearchPath);
}

std::vector<std::string> interpreter_arguments(std::string_view command_text) {
  if (command_text.empty()) return {};
  // Anything past the limit is dropped without notice.
  return {"/C " + std::string(command_text.substr(0, kCommandTextLimit))};
}

}  // namespace cuedeck
