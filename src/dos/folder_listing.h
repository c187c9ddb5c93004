// The entries of one host folder as the DOS side sees them: DOS-side name,
// file or folder, and arrival order. A file "arrives" in a folder when its
// inode last changed (st_ctime): creating it, writing it, or renaming it
// into the folder all set that time. Listings run oldest arrival first;
// ties (files moved in one go share a clock tick) by DOS-side name without
// regard to case, then by its bytes, then by host name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::dos {

struct FolderEntry {
  std::filesystem::path host_path;
  std::string dos_name;
  bool is_folder = false;       // a folder, or a link to one
  bool is_symlink = false;
  std::int64_t arrival_ns = 0;  // st_ctime of the entry itself
};

// Every entry but "." and "..", in arrival order. Empty when the folder
// cannot be read.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder);

// The entry whose DOS-side name is `dos_name`: an exact match before a
// case-insensitive one; among equals, the earliest arrival.
std::optional<FolderEntry> find_entry(const std::filesystem::path& folder,
                                      std::string_view dos_name);

// The entries matching a DOS pattern, in arrival order. With
// `wildcards` false the pattern is one literal name (at most one entry).
std::vector<FolderEntry> match_entries(const std::filesystem::path& folder,
                                       std::string_view pattern, bool wildcards);

}  // namespace cuedeck::dos
