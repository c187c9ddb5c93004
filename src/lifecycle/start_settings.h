// The start settings "87", "CGASNOWCHK", "HERC" and "VGA", read from the
// environment at run start. They choose coprocessor and display handling,
// which a Linux terminal does not have: the run reads them and goes on the
// same whichever they say, and tells the operator which were given.
#pragma once

#include <string>
#include <string_view>

namespace cuedeck {

enum class StartSetting { not_given, yes, no };

struct StartSettings {
  StartSetting coprocessor = StartSetting::not_given;    // "87"
  StartSetting snow_check = StartSetting::not_given;     // "CGASNOWCHK"
  StartSetting hercules = StartSetting::not_given;       // "HERC"
  StartSetting vga = StartSetting::not_given;            // "VGA"
  bool operator==(const StartSettings&) const = default;
};

// environment: "NAME=value" entries ending with a null pointer (environ);
// null reads as empty. The first entry whose name is exactly `name`,
// followed by "=", counts; of its value only the first character does.
StartSetting read_start_setting(const char* const* environment, std::string_view name);
StartSettings read_start_settings(const char* const* environment);

// The journal's line naming the settings that were given, as
// "cuedeck: start settings without effect on a terminal: 87=no VGA=yes\n";
// empty when none was.
std::string ignored_start_settings_line(const StartSettings& settings);

}  // namespace cuedeck
