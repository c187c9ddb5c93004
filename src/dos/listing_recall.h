// A large folder's listing memory over one listing (see listing_memory.h):
// what it recalls in place of a look at a file, and what it writes back for
// the next listing. Part of folder_listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "dos/dos_names.h"
#include "dos/folder_entry_reading.h"
#include "dos/folder_listing.h"
#include "dos/listing_memory.h"

namespace cuedeck::dos {

class ListingRecall {
 public:
  // Reads the memory of the folder open as `folder_fd`: before its names,
  // so that a folder without one costs a failed open.
  explicit ListingRecall(int folder_fd);

  bool empty() const { return memory_.empty(); }
  std::size_t size() const { return memory_.size(); }
  const std::vector<RememberedFile>& files() const { return memory_.files(); }
  const RememberedFile* find(std::string_view host_name) const { return memory_.find(host_name); }

  // The folder's change time, taken after the clock read `clock_before`;
  // it matters only where there is a memory to compare it with or rewrite.
  void note_folder_time(std::int64_t folder_change_ns, std::int64_t clock_before);
  // A folder whose change time is what its memory holds has gained, lost
  // and renamed no entry since, so the memory's names stand in for reading
  // the folder.
  bool folder_unchanged() const;

  // The entry as the memory has it, when the record may stand in for a
  // look at the file (see the .cc).
  std::optional<FolderEntry> recall(const RememberedFile* file, const FolderItem& item,
                                    const SharedFolder& folder, bool shared, const DosNameOfHost& name,
                                    Unsettled unsettled, std::int64_t now) const;

  // The folder holds a memory file, whether or not it could be read.
  void saw_memory_file() { has_memory_ = true; }
  // A file was looked at afresh: what the memory holds may be out of date.
  void learnt() { learnt_ = true; }
  // The record of a file that this listing leaves out, kept for the next.
  void keep_unlisted(const RememberedFile* file) { unlisted_records_.push_back(file); }

  // After a listing of `names` names: a folder that has become small
  // forgets its memory; a large one writes back what was seen, `held_back`
  // (files looked at and left out) and `listed`, when it learnt something.
  void finish(std::size_t names, const std::vector<FolderEntry>& held_back,
              const std::vector<FolderEntry>& listed);

 private:
  void write_back(std::size_t names, const std::vector<FolderEntry>& held_back,
                  const std::vector<FolderEntry>& listed) const;

  const int folder_fd_;
  const ListingMemory memory_;
  std::int64_t folder_change_ns_ = 0;
  bool folder_time_holds_ = false;
  bool has_memory_ = false;
  bool learnt_ = false;
  std::vector<const RememberedFile*> unlisted_records_;
};

}  // namespace cuedeck::dos
