// Selection of the entries named by a path argument.
#include "shell/file_selection.h"

#include <algorithm>

namespace cuedeck::shell {
namespace {

// Turns one path argument into entries: the path is located first, then a folder is listed or its
// last name matched, and folders are dropped at the end when only files are wanted. A wrong path
// returns early with its message in error, while a name that matches nothing leaves error empty.
// The folder returned is the one the listing or match was made in.
std::vector<dos::FolderEntry> files_only(std::vector<dos::FolderEntry> entries) {
  std::erase_if(entries, [](const dos::FolderEntry& entry) { return entry.is_folder; });
  return entries;
}

}  // namespace

Selection select_entries(const dos::Drive& drive, const Argument& argument, Pick pick,
                         bool folder_means_contents, dos::Unsettled unsettled) {
  Selection selection;
  auto location = drive.locate(argument.text, &selection.error);
  if (!location) return selection;
  selection.folder = location->folder;
  const bool names_folder = location->name.empty() || (location->entry && location->entry->is_folder);
  if (names_folder && folder_means_contents) {
    if (!location->name.empty()) {
      // entry is set here, since a non-empty name counts as a folder only through its entry.
      if (!drive.contains(location->entry->host_path())) {
        selection.error = "Path not found";
        return selection;
      }
      selection.folder = location->entry->host_path();
    }
    selection.entries = dos::list_folder(selection.folder, nullptr, unsettled);
  } else if (!location->name.empty()) {
    selection.entries = dos::match_entries(location->folder, location->name, argument.wildcards, unsettled);
  }
  if (pick == Pick::files) selection.entries = files_only(std::move(selection.entries));
  return selection;
}

}  // namespace cuedeck::shell
