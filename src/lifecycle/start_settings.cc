// Reads the four start settings by their exact names; the value's first
// character decides: Y or T yes, N or F no, in either case.
#include "lifecycle/start_settings.h"

#include "base/environment.h"

namespace cuedeck {
namespace {

// Turns environment entries into settings, and settings back into one line for the operator. A
// missing name, an empty value and an unrecognised first character all end as not_given, so the
// line leaves them out alike.
StartSetting setting_from_value(std::string_view value) {
  if (value.empty()) return StartSetting::not_given;
  switch (value.front()) {
    case 'Y': case 'y': case 'T': case 't':
      return StartSetting::yes;
    case 'N': case 'n': case 'F': case 'f':
      return StartSetting::no;
    default:
      return StartSetting::not_given;
  }
}

}  // namespace

StartSetting read_start_setting(const char* const* environment, std::string_view name) {
  const auto value = environment_value(environment, name);
  return value ? setting_from_value(*value) : StartSetting::not_given;
}

std::string ignored_start_settings_line(const StartSettings& settings) {
  std::string given;
  // Each given setting brings its own leading space, so the list follows the colon directly and an
  // empty list means that none was given.
  const auto add = [&](std::string_view name, StartSetting setting) {
    if (setting == StartSetting::not_given) return;
    given += " " + std::string(name) + (setting == StartSetting::yes ? "=yes" : "=no");
  };
  add("87", settings.coprocessor);
  add("CGASNOWCHK", settings.snow_check);
  add("HERC", settings.hercules);
  add("VGA", settings.vga);
  if (given.empty()) return {};
  return "cuedeck: start settings without effect on a terminal:" + given + "\n";
}

StartSettings read_start_settings(const char* const* environment) {
  // Filled by position, in the member order of StartSettings. All four have the same type, so the
  // compiler would not notice a swap.
  return {read_start_setting(environment, "87"),
          read_start_setting(environment, "CGASNOWCHK"),
          read_start_setting(environment, "HERC"),
          read_start_setting(environment, "VGA")};
}

}  // namespace cuedeck
