// PATH, drive and journal for the commands, found once at start.
#include "app/command_environment.h"

#include <fcntl.h>
#include <unistd.h>

#include <sstream>
#include <system_error>

#include "base/program_search.h"
#include "base/version.h"
#include "host/interpreter_command.h"

namespace cuedeck::app {
namespace {

// Leaves one entry for `name`, at the end of the list: earlier entries are erased first,
// duplicates among them. The "=" belongs to the prefix so that setting PATH does not erase a name
// that merely begins with it, such as PATHEXT.
void set_value(std::vector<std::string>& entries, std::string_view name, const std::string& value) {
  const std::string prefix = std::string(name) + "=";
  std::erase_if(entries, [&](const std::string& entry) { return entry.starts_with(prefix); });
  entries.push_back(prefix + value);
}

// As the operator set it: "songs levelled to -16 LUFS", "levelling off".
std::string loudness_words(const LoudnessSetting& loudness) {
  if (!loudness.target_lufs) return "levelling off";
  // A stream prints the number in its shortest usual form, "-16" or "-20.5", where std::to_string
  // would pad a floating value to six decimals.
  std::ostringstream words;
  words << "songs levelled to " << *loudness.target_lufs << " LUFS";
  return words.str();
}

}  // namespace

std::optional<std::filesystem::path> installed_player_folder(const std::filesystem::path& service) {
  std::error_code error;
  // Normalised as text only, so the folder need not exist yet for its path to be worked out.
  const std::filesystem::path folder =
      (service.parent_path() / CUEDECK_PLAYER_FROM_BIN).lexically_normal();
  // The error_code form makes a missing or unreadable folder count as "not installed" instead of
  // throwing during the start.
  if (!std::filesystem::is_regular_file(folder / "mp3", error)) return std::nullopt;
  return folder;
}

std::optional<std::filesystem::path> interpreter_beside(const std::filesystem::path& service,
                                                        const std::optional<std::filesystem::path>& player_folder,
                                                        const std::vector<std::string>& entries) {
  if (!player_folder) return std::nullopt;
  // The name alone decides: "COMSPEC=" with nothing after it counts as set, and the interpreter
  // beside the service is then not taken.
  for (const std::string& entry : entries) {
    if (entry.starts_with("COMSPEC=")) return std::nullopt;
  }
  const std::filesystem::path interpreter = service.parent_path() / "cuedeck-cmd";
  if (::access(interpreter.c_str(), X_OK) != 0) return std::nullopt;
  std::error_code error;
  // X_OK alone is not enough, since a folder one may search passes it too.
  if (!std::filesystem::is_regular_file(interpreter, error)) return std::nullopt;
  return interpreter;
}

std::vector<std::string> environment_for_commands(std::vector<std::string> entries,
                                                  const Settings& settings,
                                                  const std::optional<std::filesystem::path>& player_folder,
                                                  std::optional<int> journal_fd) {
  set_value(entries, "CUEDECK_DRIVE_C", settings.drive_root.string());
  // An inherited number would name a descriptor of some other process, so it goes even when there
  // is no journal to put in its place.
  std::erase_if(entries, [](const std::string& entry) { return entry.starts_with("CUEDECK_JOURNAL_FD="); });
  if (journal_fd) set_value(entries, "CUEDECK_JOURNAL_FD", std::to_string(*journal_fd));
  if (player_folder) {
    // Read before set_value erases the old PATH. The colon is added only before a non-empty rest,
    // because an empty element in PATH means the current folder.
    const std::string path = search_path(entries);
    set_value(entries, "PATH", player_folder->string() + (path.empty() ? "" : ":" + path));
  }
  return entries;
}

std::optional<int> journal_for_commands() {
  if (::isatty(STDERR_FILENO)) return std::nullopt;
  // Not close-on-exec: the interpreter and the player inherit it.
  const int fd = ::fcntl(STDERR_FILENO, F_DUPFD, 10);
  // Without a descriptor the start goes on, and the commands get no CUEDECK_JOURNAL_FD.
  if (fd < 0) return std::nullopt;
  return fd;
}

// A missing interpreter or player is told in parentheses within the line and does not stop the
// start. The searched PATH is quoted when it holds no mp3.
std::string start_line(const std::vector<std::string>& command_environment, const Settings& settings,
                       bool interpreter_found_beside) {
  // As the runner will find them.
  const std::optional<std::string> interpreter = interpreter_path(command_environment);
  const std::string path = search_path(command_environment);
  const std::optional<std::string> player = find_program_on_path("mp3", path);
  return "cuedeck: " + std::string(kVersionText) + " starts: drive C: is " + settings.drive_root.string() +
         ", interpreter " + (interpreter ? *interpreter : "(COMSPEC is not set)") +
         (interpreter_found_beside ? " (installed beside cuedeck; COMSPEC is not set)" : "") + ", player " +
         (player ? *player : "(no mp3 on PATH=" + path + ")") + ", audio " +
         (settings.audio ? *settings.audio : "the default device") + ", " + loudness_words(settings.loudness) + "\n";
}

}  // namespace cuedeck::app
