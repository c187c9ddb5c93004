/*
 * Filters its own copy of the listing in place; std::erase_if keeps the survivors in their order,
 * so nothing is sorted here.
 */
#include "dos/play_queue.h"

#include "dos/file_operations.h"

namespace cuedeck::dos {

std::vector<FolderEntry> play_order(std::vector<FolderEntry> listing, std::chrono::seconds settle_time,
                                    std::int64_t now_ns) {
  std::erase_if(listing, [&](const FolderEntry& entry) {
    return (!entry.is_file && !entry.is_symlink) || is_still_being_written(entry, settle_time, now_ns);
  });
  return listing;
}

}  // namespace cuedeck::dos
