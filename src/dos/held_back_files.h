// The files still being written that a listing leaves out, for a caller
// that only counts them (see Unsettled): counted in the caller's tally,
// their names kept so that no listed entry is numbered into one, and those
// looked at afresh kept for the listing memory. Part of folder_listing.
#pragma once

#include <string>
#include <vector>

#include "dos/folder_listing.h"

namespace cuedeck::dos {

class HeldBackFiles {
 public:
  explicit HeldBackFiles(UnsettledTally* tally) : tally_(tally) {}

  // Whether the caller wants files still being written left out.
  bool active() const { return tally_ != nullptr; }

  void leave_out(FolderEntry entry, std::vector<std::string>& unlisted_exact) {
    tally_->add(entry);
    unlisted_exact.push_back(entry.dos_name);
    if (!entry.recalled) looked_at_.push_back(std::move(entry));
  }

  const std::vector<FolderEntry>& looked_at() const { return looked_at_; }

 private:
  UnsettledTally* const tally_;
  std::vector<FolderEntry> looked_at_;
};

}  // namespace cuedeck::dos
