// Joins the interpreter's arguments back into the one command text.
#include "shell/command_line.h"

#include <string_view>

namespace cuedeck::shell {

std::optional<std::string> line_from_arguments(int argc, const char* const* argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  if (first.size() < 2 || first[0] != '/' || (first[1] != 'c' && first[1] != 'C')) {
    return std::nullopt;
  }
  std::string line(first.substr(2));
  // "/C text": the one blank after the switch separates, it is not text.
  if (!line.empty() && line[0] == ' ') line.erase(0, 1);
  for (int i = 2; i < argc; ++i) {
    if (i > 2 || !line.empty()) line += ' ';
    line += argv[i];
  }
  return line;
}

bool asks_for_version(int argc, const char* const* argv) {
  return argc >= 2 && std::string_view(argv[1]) == "--version";
}

}  // namespace cuedeck::shell
