// The settings from an environment block; the home folder from HOME, else
// from /etc/passwd.
#include "base/settings.h"

#include "base/passwd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> entry_of(const char* const* environment, std::string_view name) {
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::string value_of(const char* const* environment, std::string_view name) {
  return entry_of(environment, name).value_or("");
}

// The home folder of the user, only used when HOME is unset.
std::string passwd_home(uid_t uid) {
  const auto entry = passwd_entry(uid);
  return entry ? (*entry)[5] : std::string();
}

fs::path default_drive_root(const char* const* environment) {
  fs::path data_home = value_of(environment, "XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (data_home.empty() || data_home.is_relative()) {
    std::string home = value_of(environment, "HOME");
    if (home.empty()) home = passwd_home(::getuid());
    data_home = fs::path(home) / ".local/share";
  }
  return data_home / "cuedeck" / "drive_c";
}

}  // namespace

std::chrono::seconds parse_settle_time(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultSettleTime;
  char* end = nullptr;
  const long seconds = std::strtol(value, &end, 10);
  if (*end != '\0' || seconds < 0) return kDefaultSettleTime;
  return std::chrono::seconds(seconds > 86400 ? 86400 : seconds);
}

Settings read_settings(const char* const* environment) {
  Settings settings;
  const std::string drive = value_of(environment, "CUEDECK_DRIVE_C");
  settings.drive_root = drive.empty() ? default_drive_root(environment)
                                      : fs::absolute(drive).lexically_normal();
  const std::string settle = value_of(environment, "CUEDECK_SETTLE_SECONDS");
  settings.settle_time = parse_settle_time(settle.c_str());
  settings.audio = entry_of(environment, "CUEDECK_AUDIO");
  const std::string journal = value_of(environment, "CUEDECK_JOURNAL_FD");
  char* end = nullptr;
  const long fd = std::strtol(journal.c_str(), &end, 10);
  // Only a descriptor that is open and not a terminal: a stale number must
  // not write into something else.
  if (!journal.empty() && *end == '\0' && fd > 2 && fd < 1024 &&
      ::fcntl(static_cast<int>(fd), F_GETFD) >= 0 && !::isatty(static_cast<int>(fd))) {
    settings.journal_fd = static_cast<int>(fd);
  }
  return settings;
}

}  // namespace cuedeck
