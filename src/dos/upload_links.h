// What a link may do in a folder others may write (the upload folder as
// installed): nothing. A symbolic link there could make a song of a queued
// song (which would then play twice), of the intro, or of a file that only
// the service's user may read, and a second hard link could do the same
// wherever the kernel lets its maker link (fs.protected_hardlinks off); who
// made either cannot be told from the file. So neither is taken in, and the
// guest page does not show one: an uploader uploads the song itself. In a
// folder only the service's user may write, links are the owner's own and
// move as they are (see file_operations.h).
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

#include "dos/folder_listing.h"

namespace cuedeck::dos {

// Why the entry (`info` its lstat) is a link that is not taken, or nothing.
std::optional<std::string> link_refusal(const struct stat& info, bool in_shared_folder);

// The same for a listed entry: a symbolic link is told by the listing, a
// second hard link by a look at the file (only in a folder others may write).
bool is_refused_link(const FolderEntry& entry);

}  // namespace cuedeck::dos
