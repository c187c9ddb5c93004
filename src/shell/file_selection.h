// Turning one path argument (a file, a wildcard pattern or a folder) into
// the folder entries a command works on, in arrival order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/folder_listing.h"
#include "shell/line_parser.h"

namespace cuedeck::shell {

struct Selection {
  std::filesystem::path folder;
  std::vector<dos::FolderEntry> entries;
  std::string error;  // set when the path itself is wrong
};

enum class Pick { files, files_and_folders };

// A folder argument selects everything in it when `folder_means_contents`
// (dir), else the folder entry itself.
// `unsettled`: see dos/folder_listing.h; for callers that leave files
// still being written alone.
Selection select_entries(const dos::Drive& drive, const Argument& argument, Pick pick,
                         bool folder_means_contents, dos::Unsettled unsettled = {});

}  // namespace cuedeck::shell
