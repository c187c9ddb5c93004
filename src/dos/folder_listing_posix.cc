// Reads host folders with opendir/fstatat, because arrival order needs the
// inode change time and the recorded arrival, which std::filesystem does
// not expose.
#include "dos/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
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

namespace cuedeck::dos {
namespace {

std::int64_t change_time_ns(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
}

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

std::int64_t now_ns() {
  timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Changed within the settle time, in either direction (as
// file_operations.h judges a file still being written).
bool is_unsettled(const FolderEntry& entry, Unsettled unsettled, std::int64_t now) {
  if (unsettled.settle_time.count() == 0 || !entry.is_file || !entry.exact_name) return false;
  const std::int64_t settle = std::chrono::nanoseconds(unsettled.settle_time).count();
  const std::int64_t age = now - entry.modified_ns;
  return age < settle && age > -settle;
}

std::optional<FolderEntry> entry_at(int folder_fd, const std::filesystem::path& folder,
                                    const char* host_name, DosNameOfHost name,
                                    Unsettled unsettled = {}, std::int64_t now = 0) {
  struct stat info;
  if (::fstatat(folder_fd, host_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  FolderEntry entry;
  entry.host_path = folder / host_name;
  entry.dos_name = std::move(name.name);
  entry.exact_name = name.exact;
  entry.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  entry.is_symlink = S_ISLNK(info.st_mode);
  entry.is_file = S_ISREG(info.st_mode);
  entry.arrival_ns = change_time_ns(info);
  entry.unsettled = is_unsettled(entry, unsettled, now);
  if (entry.is_file && !entry.unsettled) {
    if (auto stamp = recorded_arrival(entry.host_path)) entry.arrival_ns = std::min(*stamp, entry.arrival_ns);
  }
  struct stat target;
  entry.is_folder = entry.is_symlink ? (::fstatat(folder_fd, host_name, &target, 0) == 0 &&
                                        S_ISDIR(target.st_mode))
                                     : S_ISDIR(info.st_mode);
  return entry;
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

// Files moved in one go can share a clock tick: those ties go by name,
// without regard to case, so the order is still the same on every listing.
bool arrived_before(const FolderEntry& a, const FolderEntry& b) {
  if (a.arrival_ns != b.arrival_ns) return a.arrival_ns < b.arrival_ns;
  if (auto order = compare_folded(a.dos_name, b.dos_name); order != 0) return order < 0;
  if (a.dos_name != b.dos_name) return a.dos_name < b.dos_name;
  // All in one folder: the host names' bytes give the order paths would,
  // without splitting them into components.
  return a.host_path.native() < b.host_path.native();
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

namespace {

using NameTest = bool (*)(std::string_view name, std::string_view wanted);

bool name_matches_pattern(std::string_view name, std::string_view pattern) {
  return matches_wildcards(name, pattern);
}

// The entries of `folder`, or with a `wanted` name only those that pass
// `test` with it. An exact name that fails is not looked at (no stat), so
// a long queue costs no stat per file that is not asked for; every other
// name is, since numbering may give it a name that passes.
std::vector<FolderEntry> list_entries(const std::filesystem::path& folder, NameTest test,
                                      std::string_view wanted, std::string* error,
                                      Unsettled unsettled = {}) {
  std::vector<FolderEntry> entries;
  std::vector<std::string> unlisted_exact;
  DirectoryStream dir(folder);
  if (!dir.is_open()) {
    if (error) *error = error_text(errno);
    return entries;
  }
  const int folder_fd = dir.fd();
  const std::int64_t now = unsettled.settle_time.count() == 0 ? 0 : now_ns();
  while (const dirent* item = dir.next()) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    if (is_hidden_host_name(item->d_name)) continue;
    DosNameOfHost name = dos_name_of_host(item->d_name);
    if (test && name.exact && !test(name.name, wanted)) {
      unlisted_exact.push_back(std::move(name.name));
      continue;
    }
    if (auto entry = entry_at(folder_fd, folder, item->d_name, std::move(name), unsettled, now)) {
      entries.push_back(std::move(*entry));
    }
  }
  std::sort(entries.begin(), entries.end(), arrived_before);
  make_names_distinct(entries, unlisted_exact);
  if (test) {
    std::erase_if(entries, [&](const FolderEntry& entry) { return !test(entry.dos_name, wanted); });
  }
  return entries;
}

}  // namespace

std::vector<FolderEntry> list_folder(const std::filesystem::path& folder, std::string* error,
                                     Unsettled unsettled) {
  return list_entries(folder, nullptr, {}, error, unsettled);
}

std::optional<FolderEntry> find_entry(const std::filesystem::path& folder,
                                      std::string_view dos_name) {
  if (dos_name.empty()) return std::nullopt;
  // Fast path: a name that translates exactly always keeps it, so the host
  // file of the same characters is the exact match when it exists.
  const std::string host_name = host_name_from_dos(dos_name);
  const DosNameOfHost own = dos_name_of_host(host_name);
  if (!is_hidden_host_name(host_name) && own.exact && own.name == dos_name) {
    const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.valid()) {
      if (auto entry = entry_at(folder_fd.get(), folder, host_name.c_str(), own)) return entry;
    }
  }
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
