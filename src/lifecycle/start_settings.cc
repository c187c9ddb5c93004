// Reads the four start settings by their exact names; the value's first
// character decides: Y or T yes, N or F no, in either case.
#include "lifecycle/start_settings.h"

#include "base/environment.h"

namespace cuedeck {
namespace {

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

StartSettings read_start_settings(const char* const* environment) {
  return {read_start_setting(environment, "87"),
          read_start_setting(environment, "CGASNOWCHK"),
          read_start_setting(environment, "HERC"),
          read_start_setting(environment, "VGA")};
}

}  // namespace cuedeck
