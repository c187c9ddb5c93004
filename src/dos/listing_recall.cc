#include "dos/listing_recall.h"

#include "dos/file_times.h"

namespace cuedeck::dos {
namespace {

RememberedFile remembered(const FolderEntry& entry) {
  RememberedFile file;
  file.host_name = entry.host_name;
  file.inode = entry.inode;
  file.change_ns = entry.change_ns;
  file.modified_ns = entry.modified_ns;
  file.arrival_known = !entry.unsettled;
  file.arrival_ns = entry.arrival_ns;
  return file;
}

bool is_recorded(const FolderEntry& entry) { return entry.is_file && !entry.is_symlink; }

}  // namespace

ListingRecall::ListingRecall(int folder_fd)
    : folder_fd_(folder_fd), memory_(read_listing_memory(folder_fd)) {}

// The file system stamps changes from the coarse clock, so a change time is
// kept only when it is older than that clock was before the folder was
// looked at: any later change then gets a later time.
void ListingRecall::note_folder_time(std::int64_t folder_change_ns, std::int64_t clock_before) {
  if (memory_.empty()) return;
  folder_change_ns_ = folder_change_ns;
  folder_time_holds_ = folder_change_ns_ < clock_before;
}

bool ListingRecall::folder_unchanged() const {
  return memory_.folder_change_ns() != 0 && memory_.folder_change_ns() == folder_change_ns_;
}

// The name must still lead to the same regular file, and the record either
// show it still being written (further writes only keep it so) or hold its
// arrival. In a shared folder a file can be put in another's place under
// the same inode number, so only the first kind stands in there: it merely
// holds the file back.
std::optional<FolderEntry> ListingRecall::recall(const RememberedFile* file, const FolderItem& item,
                                                 const SharedFolder& folder, bool shared,
                                                 const DosNameOfHost& name, Unsettled unsettled,
                                                 std::int64_t now) const {
  if (file == nullptr || file->inode != item.inode || item.type != DT_REG) return std::nullopt;
  FolderEntry entry;
  entry.in_shared_folder = shared;
  entry.is_file = true;
  entry.exact_name = name.exact;
  entry.modified_ns = file->modified_ns;
  entry.change_ns = file->change_ns;
  entry.inode = file->inode;
  entry.folder = folder;
  entry.host_name = item.host_name;
  // By its time alone, with no lease to try: a flood of uploads still
  // being written then costs nothing per file and listing. One that the
  // memory saw being written is taken once the settle time has passed
  // since the change it showed then, as before there were leases.
  entry.unsettled = entry.is_file && entry.exact_name && changed_within(entry.modified_ns, unsettled.settle_time, now);
  if (!entry.unsettled && (shared || !file->arrival_known)) return std::nullopt;
  entry.arrival_ns = entry.unsettled ? file->change_ns : file->arrival_ns;
  entry.dos_name = name.name;
  entry.recalled = true;
  return entry;
}

void ListingRecall::finish(std::size_t names, const std::vector<FolderEntry>& held_back,
                           const std::vector<FolderEntry>& listed) {
  if (names < kRememberedFolderSize) {
    if (has_memory_) forget_listing_memory(folder_fd_);
    return;
  }
  write_back(names, held_back, listed);
}

void ListingRecall::write_back(std::size_t names, const std::vector<FolderEntry>& held_back,
                               const std::vector<FolderEntry>& listed) const {
  std::size_t count = unlisted_records_.size();
  for (const auto* list : {&held_back, &listed}) {
    for (const FolderEntry& kept : *list) if (is_recorded(kept)) ++count;
  }
  // The folder's time is kept only when the records name all of it.
  const std::int64_t folder_change = count == names && folder_time_holds_ ? folder_change_ns_ : 0;
  // Records of files gone from the folder are dropped once they are many.
  const bool many_gone = memory_.size() > count + count / 4;
  const bool first_folder_time = memory_.folder_change_ns() == 0 && folder_change != 0;
  if (!learnt_ && !many_gone && !first_folder_time) return;
  std::vector<RememberedFile> records;
  records.reserve(count);
  for (const RememberedFile* file : unlisted_records_) records.push_back(*file);
  for (const auto* list : {&held_back, &listed}) {
    for (const FolderEntry& kept : *list) {
      if (is_recorded(kept)) records.push_back(remembered(kept));
    }
  }
  write_listing_memory(folder_fd_, records, folder_change);
}

}  // namespace cuedeck::dos
