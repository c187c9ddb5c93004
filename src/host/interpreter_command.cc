// The interpreter path and the "/C " argument of a command run.
#include "host/interpreter_command.h"

#include <sys/wait.h>

#include <cstring>

#include "base/cp437.h"
#include "dos/dos_names.h"

namespace cuedeck {

std::optional<std::string> interpreter_path(
    const std::vector<std::string>& environment) {
  constexpr std::string_view kName = "COMSPEC=";
  for (const std::string& entry : environment) {
    // The name is compared together with its equals sign, so "COMSPECX=" and a bare "COMSPEC" both
    // fail without a separate length check.
    if (!std::string_view(entry).starts_with(kName)) continue;
    std::string_view value = std::string_view(entry).substr(kName.size());
    std::size_t first = value.find_first_not_of(' ');
    // An entry holding only blanks gives an empty path, not nullopt, and still ends the search: a
    // later COMSPEC entry is not tried.
    if (first == std::string_view::npos) return std::string();
    return std::string(value.substr(first));
  }
  return std::nullopt;
}

std::vector<std::string> interpreter_arguments(std::string_view command_text) {
  if (command_text.empty()) return {};
  // Anything past the limit is dropped without notice.
  return {"/C " + std::string(command_text.substr(0, kCommandTextLimit))};
}

}  // namespace cuedeck

namespace cuedeck {
namespace {

// Redirection and pipe signs end the word even without a blank before them: "  MP3 x>nul" gives
// "MP3" and "mp3>nul" gives "mp3".
std::string_view first_word(std::string_view text) {
  const std::size_t start = text.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  text.remove_prefix(start);
  return text.substr(0, text.find_first_of(" <>|"));
}

std::string how_it_ended(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int signal = WTERMSIG(wait_status);
    const char* name = ::strsignal(signal);
    return "by signal " + std::to_string(signal) + (name ? std::string(" (") + name + ")" : "");
  }
  // The -1 covers a status that is neither a normal exit nor a signal.
  return "with status " + std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1);
}

}  // namespace

std::string failed_program_line(std::string_view command_text, std::string_view program,
                                int wait_status) {
  if (program.empty() || (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)) return {};
  // Cut to the same limit as the interpreter's argument, so the journal shows no text the
  // interpreter was not given.
  const std::string_view text = command_text.substr(0, kCommandTextLimit);
  if (!dos::equal_ignoring_case(first_word(text), program)) return {};
  return "cuedeck: the player failed: " + utf8_from_cp437(text) + " ended " +
         how_it_ended(wait_status) + "\n";
}

}  // namespace cuedeck
