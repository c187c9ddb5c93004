// Reads host folders with opendir/fstatat, because arrival order needs the
// inode change time and the recorded arrival, which std::filesystem does
// not expose; large folders through their listing memory.
#include "dos/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <compare>
#include <cstring>
#include <ctime>
#include <set>

#include "base/unique_fd.h"
#include "dos/directory_stream.h"
#include "dos/dos_names.h"
#include "dos/error_text.h"
#include "dos/file_operations.h"
#include "dos/file_times.h"
#include "dos/listing_memory.h"

namespace cuedeck::dos {
namespace {

// The arrival a move recorded. Recording it changes the inode, so a true
// record is never later than the change time; entry_at takes the earlier.
std::optional<std::int64_t> recorded_arrival(const std::filesystem::path& path) {
  char text[32];
  const ssize_t length = ::lgetxattr(path.c_str(), kArrivalAttribute, text, sizeof text);
  if (length <= 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text, text + length, value);
  if (error != std::errc() || end != text + length || value < 0) return std::nullopt;
  return value;
}

}  // namespace

bool is_shared_folder(const struct stat& folder_info) {
  return folder_info.st_uid != ::geteuid() || (folder_info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

std::int64_t arrival_of(const std::filesystem::path& path, const struct stat& info,
                        bool in_shared_folder) {
  const std::int64_t changed = change_time_ns(info);
  if (!S_ISREG(info.st_mode) || in_shared_folder) return changed;
  const auto stamp = recorded_arrival(path);
  return stamp ? std::min(*stamp, changed) : changed;
}

namespace {

// Still being written (see Unsettled).
bool is_unsettled(const FolderEntry& entry, Unsettled unsettled, std::int64_t now) {
  return entry.is_file && entry.exact_name && changed_within(entry.modified_ns, unsettled.settle_time, now);
}

using SharedFolder = std::shared_ptr<const std::filesystem::path>;

std::optional<FolderEntry> entry_at(int folder_fd, const SharedFolder& folder, bool shared,
                                    const char* host_name, DosNameOfHost name,
                                    Unsettled unsettled = {}, std::int64_t now = 0) {
  if (!is_plain_host_name(host_name)) return std::nullopt;
  struct stat info;
  if (::fstatat(folder_fd, host_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  FolderEntry entry;
  entry.folder = folder;
  entry.host_name = host_name;
  entry.dos_name = std::move(name.name);
  entry.exact_name = name.exact;
  entry.modified_ns = modified_time_ns(info);
  entry.change_ns = change_time_ns(info);
  entry.inode = info.st_ino;
  entry.in_shared_folder = shared;
  entry.is_symlink = S_ISLNK(info.st_mode);
  entry.is_file = S_ISREG(info.st_mode);
  entry.unsettled = is_unsettled(entry, unsettled, now);
  entry.arrival_ns = entry.unsettled ? entry.change_ns : arrival_of(entry.host_path(), info, shared);
  struct stat target;
  entry.is_folder = entry.is_symlink ? (::fstatat(folder_fd, host_name, &target, 0) == 0 &&
                                        S_ISDIR(target.st_mode))
                                     : S_ISDIR(info.st_mode);
  return entry;
}

// One name as the folder stream gave it, valid until the next one.
struct FolderItem {
  std::string_view host_name;
  std::uint64_t inode = 0;
  unsigned char type = DT_UNKNOWN;
};

// The entry as the folder's memory has it, when the record may stand in
// for a look at the file: the name still leads to the same regular file,
// and the record either shows it still being written (further writes only
// keep it so) or holds its arrival. In a shared folder a file can be put
// in another's place under the same inode number, so only the first kind
// stands in there: it merely holds the file back.
std::optional<FolderEntry> recalled_entry(const RememberedFile* file, const FolderItem& item,
                                          const SharedFolder& folder, bool shared,
                                          const DosNameOfHost& name, Unsettled unsettled,
                                          std::int64_t now) {
  if (file == nullptr || file->inode != item.inode || item.type != DT_REG) return std::nullopt;
  FolderEntry entry;
  entry.in_shared_folder = shared;
  entry.is_file = true;
  entry.exact_name = name.exact;
  entry.modified_ns = file->modified_ns;
  entry.change_ns = file->change_ns;
  entry.inode = file->inode;
  entry.unsettled = is_unsettled(entry, unsettled, now);
  if (!entry.unsettled && (shared || !file->arrival_known)) return std::nullopt;
  entry.arrival_ns = entry.unsettled ? file->change_ns : file->arrival_ns;
  entry.folder = folder;
  entry.host_name = item.host_name;
  entry.dos_name = name.name;
  entry.recalled = true;
  return entry;
}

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

unsigned char folded(char c) {
  return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The names' order without regard to case, as bytes; no copies made.
std::strong_ordering compare_folded(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = folded(a[i]) <=> folded(b[i]); order != 0) return order;
  }
  return a.size() <=> b.size();
}

// Exact translations keep their names, `unlisted_exact` (exact names left
// out of the listing) included; any other entry whose name is already
// taken is numbered, in arrival order.
void make_names_distinct(std::vector<FolderEntry>& entries,
                         const std::vector<std::string>& unlisted_exact) {
  std::vector<FolderEntry*> others;
  for (auto& entry : entries) {
    if (!entry.exact_name) others.push_back(&entry);
  }
  // Most folders hold exact names only: then there is nothing to number.
  if (others.empty()) return;
  std::set<std::string> taken(unlisted_exact.begin(), unlisted_exact.end());
  for (auto& entry : entries) {
    if (entry.exact_name) taken.insert(entry.dos_name);
  }
  for (FolderEntry* entry : others) {
    std::string name = entry->dos_name;
    for (int number = 2; taken.contains(name); ++number) {
      name = insert_before_extension(entry->dos_name, "-" + std::to_string(number));
    }
    entry->dos_name = name;
    taken.insert(std::move(name));
  }
}

}  // namespace

bool is_hidden_host_name(std::string_view host_name) { return host_name.starts_with(kHiddenPrefix); }

bool is_plain_host_name(std::string_view host_name) {
  return !host_name.empty() && host_name.size() <= NAME_MAX && host_name != "." && host_name != ".." &&
         host_name.find('/') == std::string_view::npos && host_name.find('\0') == std::string_view::npos;
}

// Files moved in one go can share a clock tick: those ties go by name,
// without regard to case, so the order is still the same on every listing.
bool arrives_before(const FolderEntry& a, const FolderEntry& b) {
  if (a.arrival_ns != b.arrival_ns) return a.arrival_ns < b.arrival_ns;
  if (auto order = compare_folded(a.dos_name, b.dos_name); order != 0) return order < 0;
  if (a.dos_name != b.dos_name) return a.dos_name < b.dos_name;
  // All in one folder: the host names' bytes give the order paths would.
  return a.host_name < b.host_name;
}

FolderEntry FolderEntry::at(const std::filesystem::path& host_path) {
  FolderEntry entry;
  entry.folder = std::make_shared<const std::filesystem::path>(host_path.parent_path());
  entry.host_name = host_path.filename().native();
  return entry;
}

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

// The first 16 bytes of a name, folded to lower case, as two numbers that
// order as compare_folded() does (a DOS-side name holds no NUL).
std::array<std::uint64_t, 2> folded_head(std::string_view name) {
  std::array<std::uint64_t, 2> head{0, 0};
  for (std::size_t i = 0; i < 16; ++i) {
    const std::uint64_t byte = i < name.size() ? folded(name[i]) : 0;
    head[i / 8] |= byte << (8 * (7 - i % 8));
  }
  return head;
}

// Sorts small keys rather than the entries themselves: a long queue's
// entries are costly to move around, and files written in one go share a
// clock tick, so many ties are settled by the names' first bytes.
void sort_by_arrival(std::vector<FolderEntry>& entries) {
  struct Key {
    std::int64_t arrival;
    std::array<std::uint64_t, 2> head;
    std::uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    keys.push_back({entries[i].arrival_ns, folded_head(entries[i].dos_name), static_cast<std::uint32_t>(i)});
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.arrival != b.arrival) return a.arrival < b.arrival;
    // Word by word: comparing the arrays would call memcmp.
    if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
    if (a.head[1] != b.head[1]) return a.head[1] < b.head[1];
    return arrives_before(entries[a.index], entries[b.index]);
  });
  // Puts each entry in its place by following the permutation's cycles.
  std::vector<std::uint32_t> from(entries.size());
  for (std::size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].index;
  for (std::size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    FolderEntry held = std::move(entries[start]);
    std::size_t at = start;
    while (from[at] != start) {
      entries[at] = std::move(entries[from[at]]);
      const std::size_t next = from[at];
      from[at] = static_cast<std::uint32_t>(at);
      at = next;
    }
    entries[at] = std::move(held);
    from[at] = static_cast<std::uint32_t>(at);
  }
}

// Sorts by arrival and numbers the names that coincide. Numbered names
// are put back first, so that it can run again after an arrival changed.
void arrange(std::vector<FolderEntry>& entries, const std::vector<std::string>& unlisted_exact) {
  for (auto& entry : entries) {
    if (!entry.exact_name) entry.dos_name = dos_name_of_host(entry.host_name).name;
  }
  sort_by_arrival(entries);
  make_names_distinct(entries, unlisted_exact);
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
        now_(unsettled.settle_time.count() == 0 ? 0 : wall_clock_ns()),
        // Read before the names: a folder without one costs a failed open.
        memory_(read_listing_memory(folder_fd)) {
    // The folder's time matters only where there is a memory to compare it
    // with or to rewrite, and is taken before its names are read.
    const std::int64_t before = memory_.empty() ? 0 : clock_ns(CLOCK_REALTIME_COARSE);
    struct stat info;
    const bool known = ::fstat(folder_fd, &info) == 0;
    shared_ = !known || is_shared_folder(info);
    if (known && !memory_.empty()) {
      folder_change_ns_ = change_time_ns(info);
      folder_time_holds_ = folder_change_ns_ < before;
    }
    entries_.reserve(memory_.size());
  }

  // A folder whose change time is what its memory holds has gained, lost
  // and renamed no entry since, so the memory's names stand in for reading
  // the folder. The file system stamps changes from the coarse clock, so a
  // change time is kept only when it is older than that clock was before
  // the folder was looked at: any later change then gets a later time.
  bool folder_unchanged() const {
    return memory_.folder_change_ns() != 0 && memory_.folder_change_ns() == folder_change_ns_;
  }

  void take_remembered_names() {
    has_memory_ = true;
    for (const RememberedFile& file : memory_.files()) {
      take({file.host_name, file.inode, DT_REG});
    }
  }

  void take_names(DirectoryStream& dir) {
    while (const dirent* next = dir.next()) {
      if (is_dot_or_dot_dot(next->d_name)) continue;
      if (is_hidden_host_name(next->d_name)) {
        has_memory_ = has_memory_ || std::strcmp(next->d_name, kListingMemoryName) == 0;
        continue;
      }
      take({next->d_name, static_cast<std::uint64_t>(next->d_ino), next->d_type});
    }
  }

  std::vector<FolderEntry> finish() {
    const bool remember = names_ >= kRememberedFolderSize;
    if (has_memory_ && !remember) forget_listing_memory(folder_fd_);
    arrange(entries_, unlisted_exact_);
    if (remember) {
      confirm_first();
      remember_what_was_seen();
    }
    // An exact name passed its test when it was taken, and keeps it.
    if (test_) {
      std::erase_if(entries_, [&](const FolderEntry& entry) {
        return !entry.exact_name && !test_(entry.dos_name, wanted_);
      });
    }
    return std::move(entries_);
  }

 private:
  void take(const FolderItem& item) {
    ++names_;
    DosNameOfHost name = dos_name_of_host(item.host_name);
    const RememberedFile* file = memory_.find(item.host_name);
    if (test_ && name.exact && !test_(name.name, wanted_)) {
      if (file && file->inode == item.inode) unlisted_records_.push_back(file);
      unlisted_exact_.push_back(std::move(name.name));
      return;
    }
    std::optional<FolderEntry> entry = recalled_entry(file, item, folder_, shared_, name, unsettled_, now_);
    if (!entry) {
      const std::string host_name(item.host_name);
      entry = entry_at(folder_fd_, folder_, shared_, host_name.c_str(), std::move(name), unsettled_, now_);
      if (!entry) return;
      learnt_ = learnt_ || (entry->is_file && !entry->is_symlink);
      // Remembered under the number the folder listing gives, which is what
      // the next listing compares.
      entry->inode = item.inode;
    }
    if (entry->unsettled && unsettled_.tally) {
      if (entry->recalled) unlisted_records_.push_back(file);
      leave_out(std::move(*entry));
      return;
    }
    entries_.push_back(std::move(*entry));
  }

  // A file still being written, for a caller that only counts them.
  void leave_out(FolderEntry entry) {
    unsettled_.tally->add(entry);
    unlisted_exact_.push_back(entry.dos_name);
    if (!entry.recalled) tallied_.push_back(std::move(entry));
  }

  // Looks afresh at the first entry the listing names until that one was
  // not recalled from memory. A look that finds the file changed puts it
  // where it now belongs (later, or gone) and tries the new first entry.
  void confirm_first() {
    for (;;) {
      const auto first = std::find_if(entries_.begin(), entries_.end(), [&](const FolderEntry& entry) {
        return names_first(entry, unsettled_, now_) && (!test_ || test_(entry.dos_name, wanted_));
      });
      if (first == entries_.end() || !first->recalled) return;
      const std::string host_name = first->host_name;
      struct stat info;
      // The change time alone: the inode number a folder listing gives can
      // differ from the file's own (as on overlay file systems).
      if (::fstatat(folder_fd_, host_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(info.st_mode) && change_time_ns(info) == first->change_ns) {
        first->recalled = false;
        return;
      }
      learnt_ = true;
      auto fresh = entry_at(folder_fd_, folder_, shared_, host_name.c_str(), dos_name_of_host(host_name),
                            unsettled_, now_);
      if (!fresh) {
        entries_.erase(first);
      } else {
        // Kept as the folder listing gave it (see take); a file put in its
        // place shows a new one there, and is then looked at again.
        fresh->inode = first->inode;
        if (fresh->unsettled && unsettled_.tally) {
          entries_.erase(first);
          leave_out(std::move(*fresh));
        } else {
          *first = std::move(*fresh);
        }
      }
      arrange(entries_, unlisted_exact_);
    }
  }

  void remember_what_was_seen() {
    const auto is_recorded = [](const FolderEntry& entry) { return entry.is_file && !entry.is_symlink; };
    std::size_t count = unlisted_records_.size();
    for (const auto* list : {&tallied_, &entries_}) {
      for (const FolderEntry& kept : *list) if (is_recorded(kept)) ++count;
    }
    // The folder's time is kept only when the records name all of it.
    const std::int64_t folder_change = count == names_ && folder_time_holds_ ? folder_change_ns_ : 0;
    // Records of files gone from the folder are dropped once they are many.
    const bool many_gone = memory_.size() > count + count / 4;
    const bool first_folder_time = memory_.folder_change_ns() == 0 && folder_change != 0;
    if (!learnt_ && !many_gone && !first_folder_time) return;
    std::vector<RememberedFile> records;
    records.reserve(count);
    for (const RememberedFile* file : unlisted_records_) records.push_back(*file);
    for (const auto* list : {&tallied_, &entries_}) {
      for (const FolderEntry& kept : *list) {
        if (is_recorded(kept)) records.push_back(remembered(kept));
      }
    }
    write_listing_memory(folder_fd_, records, folder_change);
  }

  const SharedFolder folder_;
  const int folder_fd_;
  const NameTest test_;
  const std::string_view wanted_;
  const Unsettled unsettled_;
  const std::int64_t now_;
  const ListingMemory memory_;
  bool shared_ = true;
  std::int64_t folder_change_ns_ = 0;
  bool folder_time_holds_ = false;
  bool has_memory_ = false;
  std::size_t names_ = 0;
  bool learnt_ = false;  // a file was looked at afresh
  std::vector<FolderEntry> entries_;
  std::vector<std::string> unlisted_exact_;
  // Records of files this listing leaves out, kept for the next one.
  std::vector<const RememberedFile*> unlisted_records_;
  std::vector<FolderEntry> tallied_;  // looked at afresh and left out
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

}  // namespace

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::string* error,
                                     Unsettled unsettled) {
  return list_entries(folder, nullptr, {}, error, unsettled);
}

namespace {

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
