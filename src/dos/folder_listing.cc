// One listing of a host folder, from its names to its entries in arrival
// order. The parts, each in a file of its own: reading one entry afresh
// (folder_entry_reading.h), the order and the numbered names
// (listing_order.h), the memory of a large folder (listing_recall.h), and
// the files still being written that are only counted (held_back_files.h).
#include "dos/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/unique_fd.h"
#include "dos/directory_stream.h"
#include "dos/dos_names.h"
#include "dos/error_text.h"
#include "dos/file_operations.h"
#include "dos/file_times.h"
#include "dos/folder_entry_reading.h"
#include "dos/held_back_files.h"
#include "dos/listing_order.h"
#include "dos/listing_recall.h"

namespace cuedeck::dos {
namespace {

using NameTest = bool (*)(std::string_view name, std::string_view wanted);

bool name_matches_pattern(std::string_view name, std::string_view pattern) {
  return matches_wildcards(name, pattern);
}

bool is_dot_or_dot_dot(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// What a bare listing names first: a link, or a file that has settled.
bool names_first(const FolderEntry& entry, Unsettled unsettled, std::int64_t now) {
  return entry.is_symlink || (entry.is_file && !is_still_being_written(entry, unsettled.settle_time, now));
}

// One listing: the entries of `folder`, or with a `wanted` name only those
// that pass `test` with it. An exact name that fails is not looked at (no
// stat), so a long queue costs no stat per file that is not asked for;
// every other name is, since numbering may give it a name that passes.
class Listing {
 public:
  Listing(const std::filesystem::path& folder, int folder_fd, NameTest test,
          std::string_view wanted, Unsettled unsettled)
      : folder_(std::make_shared<const std::filesystem::path>(folder)), folder_fd_(folder_fd),
        test_(test), wanted_(wanted), unsettled_(unsettled),
        now_(unsettled.settle_time.count() == 0 ? 0 : wall_clock_ns()), recall_(folder_fd),
        held_back_(unsettled.tally) {
    // The folder's time is taken before its names are read.
    const std::int64_t before = recall_.empty() ? 0 : clock_ns(CLOCK_REALTIME_COARSE);
    struct stat info;
    const bool known = ::fstat(folder_fd, &info) == 0;
    shared_ = !known || is_shared_folder(info);
    if (known) recall_.note_folder_time(change_time_ns(info), before);
    entries_.reserve(recall_.size());
  }

  bool folder_unchanged() const { return recall_.folder_unchanged(); }

  void take_remembered_names() {
    recall_.saw_memory_file();
    for (const RememberedFile& file : recall_.files()) {
      take({file.host_name, file.inode, DT_REG});
    }
  }

  void take_names(DirectoryStream& dir) {
    while (const dirent* next = dir.next()) {
      if (is_dot_or_dot_dot(next->d_name)) continue;
      if (is_hidden_host_name(next->d_name)) {
        if (std::strcmp(next->d_name, kListingMemoryName) == 0) recall_.saw_memory_file();
        continue;
      }
      take({next->d_name, static_cast<std::uint64_t>(next->d_ino), next->d_type});
    }
  }

  std::vector<FolderEntry> finish() {
    arrange(entries_, unlisted_exact_);
    // Only a large folder's listing recalls entries from its memory.
    if (names_ >= kRememberedFolderSize) confirm_first();
    recall_.finish(names_, held_back_.looked_at(), entries_);
    // An exact name passed its test when it was taken, and keeps it.
    if (test_) {
      std::erase_if(entries_, [&](const FolderEntry& entry) {
        return !entry.exact_name && !test_(entry.dos_name, wanted_);
      });
    }
    return std::move(entries_);
  }

 private:
  bool passes(const FolderEntry& entry) const { return !test_ || test_(entry.dos_name, wanted_); }

  void take(const FolderItem& item) {
    ++names_;
    DosNameOfHost name = dos_name_of_host(item.host_name);
    const RememberedFile* file = recall_.find(item.host_name);
    if (test_ && name.exact && !test_(name.name, wanted_)) {
      if (file && file->inode == item.inode) recall_.keep_unlisted(file);
      unlisted_exact_.push_back(std::move(name.name));
      return;
    }
    std::optional<FolderEntry> entry = recall_.recall(file, item, folder_, shared_, name, unsettled_, now_);
    if (!entry) {
      const std::string host_name(item.host_name);
      entry = entry_at(folder_fd_, folder_, shared_, host_name.c_str(), std::move(name), unsettled_, now_);
      if (!entry) return;
      if (entry->is_file && !entry->is_symlink) recall_.learnt();
      // Remembered under the number the folder listing gives, which is what
      // the next listing compares.
      entry->inode = item.inode;
    }
    if (entry->unsettled && held_back_.active()) {
      if (entry->recalled) recall_.keep_unlisted(file);
      held_back_.leave_out(std::move(*entry), unlisted_exact_);
      return;
    }
    entries_.push_back(std::move(*entry));
  }

  // Whether the recalled entry `first` is as the folder shows it now. The
  // change time alone: the inode number a folder listing gives can differ
  // from the file's own (as on overlay file systems).
  bool still_as_recalled(const FolderEntry& first) const {
    struct stat info;
    return ::fstatat(folder_fd_, first.host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && change_time_ns(info) == first.change_ns;
  }

  // Looks afresh at the first entry the listing names until that one was
  // not recalled from memory. A look that finds the file changed puts it
  // where it now belongs (later, or gone) and tries the new first entry.
  void confirm_first() {
    for (;;) {
      const auto first = std::find_if(entries_.begin(), entries_.end(), [&](const FolderEntry& entry) {
        return names_first(entry, unsettled_, now_) && passes(entry);
      });
      if (first == entries_.end() || !first->recalled) return;
      if (still_as_recalled(*first)) {
        first->recalled = false;
        return;
      }
      recall_.learnt();
      look_again(first);
      arrange(entries_, unlisted_exact_);
    }
  }

  // The recalled entry at `at` looked at afresh: gone, left out as still
  // being written, or in its place as the folder shows it now.
  void look_again(std::vector<FolderEntry>::iterator at) {
    const std::string host_name = at->host_name;
    auto fresh = entry_at(folder_fd_, folder_, shared_, host_name.c_str(), dos_name_of_host(host_name),
                          unsettled_, now_);
    if (!fresh) {
      entries_.erase(at);
      return;
    }
    // Kept as the folder listing gave it (see take); a file put in its
    // place shows a new one there, and is then looked at again.
    fresh->inode = at->inode;
    if (fresh->unsettled && held_back_.active()) {
      entries_.erase(at);
      held_back_.leave_out(std::move(*fresh), unlisted_exact_);
    } else {
      *at = std::move(*fresh);
    }
  }

  const SharedFolder folder_;
  const int folder_fd_;
  const NameTest test_;
  const std::string_view wanted_;
  const Unsettled unsettled_;
  const std::int64_t now_;
  ListingRecall recall_;
  HeldBackFiles held_back_;
  bool shared_ = true;
  std::size_t names_ = 0;
  std::vector<FolderEntry> entries_;
  // Exact names left out of the listing, which no listed name may take.
  std::vector<std::string> unlisted_exact_;
};

std::vector<FolderEntry> list_entries(const std::filesystem::path& folder, NameTest test,
                                      std::string_view wanted, std::string* error,
                                      Unsettled unsettled = {}) {
  DirectoryStream dir(folder);
  if (!dir.is_open()) {
    if (error) *error = error_text(errno);
    return {};
  }
  Listing listing(folder, dir.fd(), test, wanted, unsettled);
  if (listing.folder_unchanged()) {
    listing.take_remembered_names();
  } else {
    listing.take_names(dir);
  }
  return listing.finish();
}

// A name that translates exactly always keeps it, so the host file of the
// same characters is the exact match when it exists.
std::optional<FolderEntry> own_translation(const std::filesystem::path& folder,
                                           std::string_view dos_name) {
  const std::string host_name = host_name_from_dos(dos_name);
  const DosNameOfHost own = dos_name_of_host(host_name);
  if (is_hidden_host_name(host_name) || !own.exact || own.name != dos_name) return std::nullopt;
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info;
  if (!folder_fd.valid() || ::fstat(folder_fd.get(), &info) != 0) return std::nullopt;
  const auto where = std::make_shared<const std::filesystem::path>(folder);
  return entry_at(folder_fd.get(), where, is_shared_folder(info), host_name.c_str(), own);
}

}  // namespace

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::string* error,
                                     Unsettled unsettled) {
  return list_entries(folder, nullptr, {}, error, unsettled);
}

std::optional<FolderEntry> find_exact_entry(const std::filesystem::path& folder,
                                            std::string_view dos_name) {
  if (dos_name.empty()) return std::nullopt;
  if (auto entry = own_translation(folder, dos_name)) return entry;
  // Every name that is not a host name's own translation carries a "~"
  // tail (see dos_names.h): without one, no other entry can have it, and
  // a long queue needs no listing to show that a song has left it.
  if (dos_name.find('~') == std::string_view::npos) return std::nullopt;
  for (auto& entry : list_entries(folder, &equal_ignoring_case, dos_name, nullptr)) {
    if (entry.dos_name == dos_name) return std::move(entry);
  }
  return std::nullopt;
}

std::optional<FolderEntry> find_entry(const std::filesystem::path& folder,
                                      std::string_view dos_name) {
  if (dos_name.empty()) return std::nullopt;
  if (auto entry = own_translation(folder, dos_name)) return entry;
  std::optional<FolderEntry> case_blind;
  // Only names equal but for case can be the one asked for.
  for (auto& entry : list_entries(folder, &equal_ignoring_case, dos_name, nullptr)) {
    if (entry.dos_name == dos_name) return std::move(entry);
    if (!case_blind && equal_ignoring_case(entry.dos_name, dos_name)) case_blind = std::move(entry);
  }
  return case_blind;
}

std::vector<FolderEntry> match_entries(const std::filesystem::path& folder,
                                       std::string_view pattern, bool wildcards,
                                       Unsettled unsettled) {
  std::vector<FolderEntry> matches;
  if (!wildcards) {
    if (auto entry = find_entry(folder, pattern)) matches.push_back(std::move(*entry));
    return matches;
  }
  return list_entries(folder, &name_matches_pattern, pattern, nullptr, unsettled);
}

}  // namespace cuedeck::dos
