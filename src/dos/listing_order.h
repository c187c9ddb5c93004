// A listing's order and its names: oldest arrival first, ties by the
// DOS-side name (see arrives_before in folder_listing.h), and a number for
// each name that would coincide with another. Part of folder_listing.
#pragma once

#include <string>
#include <vector>

#include "dos/folder_listing.h"

namespace cuedeck::dos {

// Sorts by arrival and numbers the names that coincide: exact translations
// keep their names, `unlisted_exact` (exact names left out of the listing)
// included; any other entry whose name is already taken gets "-2", "-3"
// before its extension, in arrival order. Numbered names are put back
// first, so that it can run again after an arrival changed.
void arrange(std::vector<FolderEntry>& entries, const std::vector<std::string>& unlisted_exact);

}  // namespace cuedeck::dos
