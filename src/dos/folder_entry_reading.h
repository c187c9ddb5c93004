// Reading one folder entry afresh, for the listings: its lstat (and its
// target's stat for a link), its recorded arrival, and whether it is still
// being written. Part of folder_listing; no caller outside the drive layer.
#pragma once

#include <dirent.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "dos/dos_names.h"
#include "dos/folder_listing.h"

namespace cuedeck::dos {

using SharedFolder = std::shared_ptr<const std::filesystem::path>;

// One name as the folder stream gave it, valid until the next one.
struct FolderItem {
  std::string_view host_name;
  std::uint64_t inode = 0;
  unsigned char type = DT_UNKNOWN;
};

// Still being written (see Unsettled), against the clock of the listing.
bool is_unsettled(const FolderEntry& entry, Unsettled unsettled, std::int64_t now);

// The entry `host_name` of the folder open as `folder_fd`, as the folder
// shows it now, under the DOS-side name `name`; none when the name is not
// plain or the entry is gone. `shared`: see is_shared_folder.
std::optional<FolderEntry> entry_at(int folder_fd, const SharedFolder& folder, bool shared,
                                    const char* host_name, DosNameOfHost name,
                                    Unsettled unsettled = {}, std::int64_t now = 0);

}  // namespace cuedeck::dos
