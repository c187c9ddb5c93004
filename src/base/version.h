// The one version text that every Cuedeck program prints for --version.
// The screens and the history log keep their own texts.
#pragma once

#include <string_view>

namespace cuedeck {

inline constexpr std::string_view kVersionText = "Cuedeck " CUEDECK_VERSION;

}  // namespace cuedeck
