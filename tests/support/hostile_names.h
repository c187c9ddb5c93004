// Upload names that a careless interpreter or service would misread: as
// switches, redirections, separators, wildcards, shell code, device names,
// the service's own file names, or bytes that are not UTF-8. Shared by the
// interpreter's and the whole service's tests.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct HostileName {
  std::string host;    // the uploaded file's name on the host
  std::string listed;  // its DOS-side name as listing, log and screen show it,
                       // written out, with the tail of a name with stand-ins
};

const std::vector<HostileName>& hostile_names();

// A name as its listed form, escaped, so that test names stay the same from
// build to build.
void PrintTo(const HostileName& name, std::ostream* out);

}  // namespace cuedeck::testing
