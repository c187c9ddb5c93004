// The operator's line for a file a move leaves for good (unreadable, no
// song, a name taken), and the memory that says it once per file rather
// than on every move: an intake runs once per song and every 1.25 s idle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>

#include "dos/file_operations.h"
#include "dos/folder_listing.h"

namespace cuedeck::dos {

// "cuedeck: PATH (owner NAME, mode 0600) stays where it is: REASON; WHAT TO DO".
std::string refusal_line(const FolderEntry& file, const Refusal& refusal);

// A file as it was when it was reported: a file changed since is new.
using ReportedFile = std::tuple<std::string, std::uint64_t, std::int64_t>;  // name, inode, change time
ReportedFile reported_key(const FolderEntry& file);

// The files already reported in this run of the service, kept in a hidden
// file of the folder the moves go to; a later run reports afresh. Only in
// a folder that no one else may write, where nobody can forge it: in any
// other, every move reports again. Best effort: a memory that cannot be
// read or written only costs a repeated line.
class ReportedFiles {
 public:
  ReportedFiles(const std::filesystem::path& folder, std::string run);
  bool contains(const ReportedFile& file) const { return files_.contains(file); }
  // Keeps exactly `files`, the ones left now: a file gone and back is new.
  void keep_only(const std::set<ReportedFile>& files) const;

 private:
  std::filesystem::path path_;
  std::string run_;
  bool usable_ = false;
  std::set<ReportedFile> files_;
};

// Who runs the moves: the service process (the interpreter's parent) and
// its start time, so that a restart, even under the same pid, reports anew.
std::string service_run();

}  // namespace cuedeck::dos
