// The queue as the service will play it: of a listing in arrival order,
// the entries a bare listing (`dir /b`) names and the service then moves
// one by one, in the order it plays them.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "dos/folder_listing.h"

namespace cuedeck::dos {

// Keeps, in their order, the files and links of `listing` (a move refuses
// pipes and devices) that are no longer being written (see
// is_still_being_written) against the clock reading `now_ns`.
std::vector<FolderEntry> play_order(std::vector<FolderEntry> listing, std::chrono::seconds settle_time,
                                    std::int64_t now_ns);

}  // namespace cuedeck::dos
