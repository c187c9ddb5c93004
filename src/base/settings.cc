// The settings from an environment block; the home folder from HOME, else
// from /etc/passwd.
#include "base/settings.h"

#include "base/environment.h"
#include "base/passwd.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <vector>

namespace cuedeck {
namespace {

namespace fs = std::filesystem;

std::string value_of(const char* const* environment, std::string_view name) {
  return std::string(environment_value(environment, name).value_or(""));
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

// A value that is only decimal digits, at most `highest`.
std::optional<long> whole_number(std::string_view text, long highest) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > highest) return std::nullopt;
  return value;
}

bool refuse(std::string* error, std::string_view name, std::string_view what, std::string_view value) {
  *error = std::string(name) + " must be " + std::string(what) + ", not '" + std::string(value) + "'";
  return false;
}

// Only a descriptor that is open and not a terminal: a stale number must
// not write into something else.
std::optional<int> journal_descriptor(long fd) {
  if (fd <= 2 || fd >= 1024) return std::nullopt;
  const int number = static_cast<int>(fd);
  if (::fcntl(number, F_GETFD) < 0 || ::isatty(number)) return std::nullopt;
  return number;
}

// The two numeric settings; false, with why in *error, when one is
// malformed. Unset or empty, each keeps its default.
bool read_numbers(const char* const* environment, Settings& settings, std::string* error) {
  const std::string settle = value_of(environment, "CUEDECK_SETTLE_SECONDS");
  const std::string journal = value_of(environment, "CUEDECK_JOURNAL_FD");
  const auto seconds = whole_number(settle, kLongestSettleTime.count());
  if (!settle.empty() && !seconds) {
    return refuse(error, "CUEDECK_SETTLE_SECONDS", "a whole number from 0 to 86400", settle);
  }
  const auto fd = whole_number(journal, 999'999'999);
  if (!journal.empty() && !fd) return refuse(error, "CUEDECK_JOURNAL_FD", "a descriptor number", journal);
  if (seconds) settings.settle_time = std::chrono::seconds(*seconds);
  if (fd) settings.journal_fd = journal_descriptor(*fd);
  return true;
}

std::optional<Settings> read_all(const char* const* environment, std::string* error) {
  Settings settings;
  const std::string drive = value_of(environment, "CUEDECK_DRIVE_C");
  settings.drive_root = drive.empty() ? default_drive_root(environment)
                                      : fs::absolute(drive).lexically_normal();
  if (!read_numbers(environment, settings, error)) return std::nullopt;
  if (const auto audio = environment_value(environment, "CUEDECK_AUDIO")) settings.audio = std::string(*audio);
  if (const auto path = environment_value(environment, "PATH")) settings.search_path = std::string(*path);
  const std::string loudness = value_of(environment, "CUEDECK_LOUDNESS");
  const auto level = parse_loudness_setting(loudness.c_str(), error);
  if (!level) return std::nullopt;
  settings.loudness = *level;
  return settings;
}

}  // namespace

std::optional<Settings> read_settings(const char* const* environment, std::string* error) {
  return read_all(environment, error);
}

}  // namespace cuedeck
