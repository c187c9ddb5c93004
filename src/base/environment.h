// Looking up a variable in an environment block: "NAME=value" entries
// ending with a null pointer, as environ holds them. The programs read
// their block once at start (see settings.h); tests pass blocks of their own.
#pragma once

#include <optional>
#include <string_view>

namespace cuedeck {

// The value of the first entry whose name is exactly `name`; none when
// there is none. A null block reads as empty.
inline std::optional<std::string_view> environment_value(const char* const* environment,
                                                         std::string_view name) {
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return text.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace cuedeck
