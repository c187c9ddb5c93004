// Resolution of DOS paths inside the drive directory, and the drive's
// current directory, taken from the process's working directory.
#include "dos/drive.h"


#include <string>
#include <system_error>

#include "dos/dos_names.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;

// A path made absolute, with its links resolved as far as it exists.
fs::path real_path(const fs::path& path) {
  // Resolving stops at the first part that does not exist; the rest is appended as written, with
  // its dots folded away.
  std::error_code error;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
  // When resolving fails, as on a loop of links, the path is only tidied as text and its links
  // stay unresolved.
  return error ? fs::absolute(path).lexically_normal() : resolved;
}

// Compares whole components, not characters: with root /srv/c, the path /srv/c2/x fails at "c2"
// against "c", where a text prefix test would pass. The root counts as within itself. Nothing is
// resolved here, so callers pass paths whose links are already followed.
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty element of a trailing slash
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

// The root is resolved once, here, because it is compared as text with resolved paths; a root
// reached through a link would otherwise match none of them.
Drive::Drive(std::filesystem::path root, std::chrono::seconds settle_time)
    : root_(real_path(root)), settle_time_(settle_time) {}

bool Drive::contains(const std::filesystem::path& host_path) const {
  std::error_code error;
  const fs::path resolved = fs::canonical(host_path, error);
  if (!error) return is_within(resolved, root_);
  // Not there (yet): a dangling link could lead anywhere; any other name is
  // judged by the folder that would hold it.
  if (fs::is_symlink(fs::symlink_status(host_path, error))) return false;
  return is_within(real_path(host_path.parent_path()) / host_path.filename(), root_);
}

// Read from the process at each call, so a change of working directory takes effect at once.
Drive::CurrentDirectory Drive::current_directory() const {
  std::error_code error;
  fs::path cwd = fs::current_path(error);
  if (error || !is_within(cwd, root_)) return {root_, true};
  return {cwd, false};
}

// Walks the path from left to right. `folder` is a real path inside the drive after every step,
// and `last` is set only when the final component is an ordinary name. For \mp3serv\x.mp3 the
// leading separator gives an empty component that changes nothing, then mp3serv is entered, then
// x.mp3 becomes `last`.
std::optional<DosLocation> Drive::locate(std::string_view dos_path, std::string* error,
                                         Match last_match) const {
  auto fail = [error](const char* message) -> std::optional<DosLocation> {
    if (error) *error = message;
    return std::nullopt;
  };
  // Only the letter is removed: c:name without a separator after the colon is still relative to
  // the current directory.
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (dos_path[0] != 'c' && dos_path[0] != 'C') return fail("Invalid drive: only C: exists");
    dos_path.remove_prefix(2);
  }
  fs::path folder = (!dos_path.empty() && is_separator(dos_path[0])) ? root_
                                                                      : current_directory().folder;
  std::string last;
  std::size_t pos = 0;
  while (true) {
    std::size_t end = pos;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    const std::string_view component = dos_path.substr(pos, end - pos);
    const bool is_last = end >= dos_path.size();
    if (component == "." || component.empty()) {
      // stays in this folder
    } else if (component == "..") {
      // `folder` has no links left in it, so its parent is the real parent, even after entering
      // through a link.
      if (folder != root_) folder = folder.parent_path();
    } else if (is_last) {
      last = component;
    } else {
      // Folders on the way match in any case; `last_match` governs only the last component.
      auto entry = find_entry(folder, component);
      if (!entry || !entry->is_folder) return fail("Path not found");
      // The folders on the way are real paths already: only a link needs
      // resolving (a readlink for each part of the path).
      fs::path next = entry->is_symlink ? real_path(entry->host_path()) : entry->host_path();
      // A link out of the drive gives the same message as a missing folder.
      if (!is_within(next, root_)) return fail("Path not found");
      folder = std::move(next);
    }
    if (is_last) break;
    pos = end + 1;
  }
  DosLocation location{folder, last, std::nullopt};
  // A last name that finds nothing is no failure: the location comes back with an empty `entry`,
  // which lets a caller create the file.
  if (!last.empty() && !has_wildcards(last)) {
    location.entry = last_match == Match::exact_case ? find_exact_entry(folder, last) : find_entry(folder, last);
  }
  return location;
}

std::optional<std::filesystem::path> Drive::expected_host_path(std::string_view dos_path) const {
  if (dos_path.size() >= 2 && dos_path[1] == ':') {
    if (dos_path[0] != 'c' && dos_path[0] != 'C') return std::nullopt;
    dos_path.remove_prefix(2);
  }
  // Unlike locate, a missing folder does not end the walk; from there on the names are translated
  // and appended.
  fs::path path = (!dos_path.empty() && is_separator(dos_path[0])) ? root_
                                                                    : current_directory().folder;
  bool existing = true;  // `path` is a folder that is there
  std::size_t pos = 0;
  while (pos <= dos_path.size()) {
    std::size_t end = pos;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    const std::string_view component = dos_path.substr(pos, end - pos);
    pos = end + 1;
    if (component == "." || component.empty()) continue;
    if (component == "..") {
      // Stepping back out of a missing folder can reach one that exists, so the disk is asked
      // again and lookups resume.
      if (path != root_) path = path.parent_path();
      std::error_code ignored;
      existing = fs::is_directory(path, ignored);
      continue;
    }
    const auto entry = existing ? find_entry(path, component) : std::nullopt;
    // A file, or a link leading outside, counts as missing here, so the name is appended in the
    // case given and not followed.
    existing = entry && entry->is_folder && is_within(real_path(entry->host_path()), root_);
    path = existing ? real_path(entry->host_path()) : path / host_name_from_dos(component);
  }
  return path;
}

std::optional<std::filesystem::path> Drive::find(std::string_view dos_path) const {
  auto location = locate(dos_path);
  if (!location) return std::nullopt;
  if (location->name.empty()) return location->folder;
  // locate has checked the folders on the way but not where the last entry leads, so a link as the
  // last component is judged here.
  if (!location->entry || !contains(location->entry->host_path())) return std::nullopt;
  return location->entry->host_path();
}

std::string Drive::dos_path_of(const std::filesystem::path& host_path) const {
  std::string out = "c:";
  // Works on the text alone: the host path must be spelled with the resolved root in front, but
  // need not exist. The root itself gives ".", which is skipped, and so ends as c:\.
  const fs::path relative = host_path.lexically_relative(root_);
  for (const auto& component : relative) {
    if (component.empty() || component == ".") continue;
    out += '\\';
    out += dos_name_from_host(component.native());
  }
  if (out == "c:") out += '\\';
  return out;
}

}  // namespace cuedeck::dos
