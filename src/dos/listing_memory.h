// What a listing of a large folder learnt about each of its files, kept in
// the folder under a hidden name, so that the next listing (usually by
// another run of the interpreter) need not look at every file again: a
// queue of 10,000 songs would otherwise cost 20,000 system calls on every
// song change. A record holds for the host name as long as the folder entry
// of that name still leads to the same inode; folder_listing decides when
// it may be trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::dos {

struct RememberedFile {
  std::string_view host_name;  // into the memory's text
  std::uint64_t inode = 0;
  std::int64_t change_ns = 0;
  std::int64_t modified_ns = 0;
  // The arrival a listing worked out, or none when it did not read the
  // recorded arrival (a file still being written).
  bool arrival_known = false;
  std::int64_t arrival_ns = 0;
};

// Smaller folders are listed afresh every time and keep no memory.
inline constexpr std::size_t kRememberedFolderSize = 256;

inline constexpr char kListingMemoryName[] = ".cuedeck-listing";

class ListingMemory {
 public:
  // Parses what encode() wrote; anything else gives an empty memory.
  static ListingMemory decode(std::string_view text);
  static ListingMemory decode(std::unique_ptr<char[]> text, std::size_t size);
  // `folder_change_ns`: the folder's change time when the files are all
  // its names, else 0 (see folder_listing).
  static std::string encode(const std::vector<RememberedFile>& files, std::int64_t folder_change_ns);

  const RememberedFile* find(std::string_view host_name) const;
  const std::vector<RememberedFile>& files() const { return files_; }
  std::int64_t folder_change_ns() const { return folder_change_ns_; }
  std::size_t size() const { return files_.size(); }
  bool empty() const { return files_.empty(); }

 private:
  bool build_index();

  std::unique_ptr<char[]> text_;  // a stable place for the names
  std::vector<RememberedFile> files_;
  // Open addressing over files_ (1 + index, 0 for a free slot): a node per
  // name would cost more than the rest of the lookup.
  std::vector<std::uint32_t> slots_;
  std::int64_t folder_change_ns_ = 0;
};

// The memory of the folder open as `folder_fd`; empty when it has none or
// it cannot be read.
ListingMemory read_listing_memory(int folder_fd);

// Writes the folder's memory anew: in place when there is one of ours
// (which leaves the folder's times alone), else as a new file renamed into
// the folder. Quietly does nothing where the folder cannot be written: the
// memory only saves work.
void write_listing_memory(int folder_fd, const std::vector<RememberedFile>& files,
                          std::int64_t folder_change_ns);

void forget_listing_memory(int folder_fd);

}  // namespace cuedeck::dos
