// Where a program named by a bare command word is found: the first folder
// of a PATH value (absolute entries only, so never the current directory)
// holding an executable file of that name, as given or in lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck {

// Used when PATH is unset.
inline constexpr std::string_view kDefaultSearchPath = "/usr/local/bin:/usr/bin:/bin";

std::optional<std::string> find_program_on_path(std::string_view word, std::string_view search_path);

// Where a program started with the environment `environment` looks for
// programs: the first PATH entry's value, or the default search path when
// there is none.
std::string search_path(const std::vector<std::string>& environment);

}  // namespace cuedeck
