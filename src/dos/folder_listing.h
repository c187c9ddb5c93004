// The entries of one host folder as the DOS side sees them: DOS-side name,
// file or folder, and arrival order. A file arrives in a folder when it is
// created, written or renamed into it (its inode change time), unless a
// move brought it: a move records when the file arrived in the folder it
// came from (an extended attribute), so the queue keeps the order in which
// songs reached the upload folder across any number of moves and restarts.
// A folder that others may write (an upload folder) is hostile ground: an
// arrival recorded there is never believed, since anyone who can write the
// folder can set the attribute, and its listing memory counts only when it
// is the lister's own file.
// Listings run oldest arrival first; ties (one clock tick) go by DOS-side
// name without regard to case, then by its bytes, then by host name.
// A folder of many entries keeps a listing memory, so that listing it
// again looks afresh only at what changed there: new names, names that
// lead to another file, files that were still being written. A file
// written over in place changes no folder entry, so its record may be
// out of date; the first file a listing names is therefore always looked
// at afresh, which keeps that one exact (see list_folder).
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::dos {

struct FolderEntry {
  // Where the entry is: a listing's entries share their folder, and the
  // whole path is made only when asked for, which keeps listing a long
  // queue cheap.
  std::shared_ptr<const std::filesystem::path> folder;
  std::string host_name;
  std::filesystem::path host_path() const { return *folder / host_name; }
  static FolderEntry at(const std::filesystem::path& host_path);

  std::string dos_name;
  bool exact_name = false;      // the host name translates exactly (see dos_names.h)
  bool is_folder = false;       // a folder, or a link to one
  bool is_symlink = false;
  bool is_file = false;         // a regular file, not a pipe, device or socket
  std::int64_t arrival_ns = 0;
  std::int64_t modified_ns = 0;  // as the listing found it
  std::int64_t change_ns = 0;    // likewise
  std::uint64_t inode = 0;
  // The folder may be written by others than the lister's own user, so no
  // recorded arrival in it is believed (see is_shared_folder); so assumed
  // until a listing has looked at the folder.
  bool in_shared_folder = true;
  // Listed as still being written (see Unsettled), its recorded arrival
  // not read: arrival_ns is its change time.
  bool unsettled = false;
  // A file of a large folder taken from the folder's listing memory (see
  // listing_memory.h) rather than looked at afresh.
  bool recalled = false;
};

// A listing for a caller that leaves files still being written alone (a
// move, a bare listing) may skip their recorded arrivals: an upload flood
// then costs no extended-attribute read per file. A file whose name
// translates exactly and that changed within `settle_time` is marked
// unsettled; zero marks none. Other names are read in full, since their
// arrival decides how look-alike names are numbered.
struct UnsettledTally;
struct Unsettled {
  std::chrono::seconds settle_time{0};
  // When given, unsettled files are left out of the listing and only
  // counted here: a caller that skips them anyway then costs nothing per
  // file held back, however many there are.
  UnsettledTally* tally = nullptr;
};

// Listing order, as the listings sort.
bool arrives_before(const FolderEntry& a, const FolderEntry& b);

struct UnsettledTally {
  std::size_t count = 0;
  std::optional<FolderEntry> first;  // in listing order

  void add(const FolderEntry& entry) {
    ++count;
    if (!first || arrives_before(entry, *first)) first = entry;
  }
};

// The extended attribute in which a move records a file's arrival, as
// nanoseconds since the epoch in decimal.
inline constexpr char kArrivalAttribute[] = "user.cuedeck.arrival";

// Host names the drive layer uses for files on their way into a folder;
// no listing shows them.
inline constexpr std::string_view kHiddenPrefix = ".cuedeck-";
bool is_hidden_host_name(std::string_view host_name);

// Whether the service's *.mp3 takes the host file of this name: not
// hidden, and its DOS-side name matches, as the interpreter matches it.
bool is_song_host_name(std::string_view host_name);

// A name a folder entry can have: not empty, at most NAME_MAX bytes, no
// "/" or NUL, not "." or "..". A name read from a file (a listing memory,
// an attribute) is checked with it before it is joined into a path.
bool is_plain_host_name(std::string_view host_name);

// Whether a folder, from its stat, may be written by anyone but the
// lister's own user: another owner, or write permission for its group or
// for others (an access list's grants show in the group bits).
bool is_shared_folder(const struct stat& folder_info);

// The arrival of the file at `path` as it is now, from its lstat `info`;
// in a shared folder its change time alone.
std::int64_t arrival_of(const std::filesystem::path& path, const struct stat& info,
                        bool in_shared_folder);

// Every entry but "." and "..", in arrival order, each under a DOS name of
// its own: where two names would still coincide (a host name chosen to look
// like another's tailed name), the later arrival gets "-2", "-3" before its
// extension. Empty, with why in *error when given, when the folder cannot
// be read. The first settled file or link is always as the folder shows it
// now, and so truly the first to have arrived: a change to a file only
// ever makes its arrival later, so every recalled record that puts a file
// before it is looked at afresh first.
std::vector<FolderEntry> list_folder(const std::filesystem::path& folder,
                                     std::string* error = nullptr, Unsettled unsettled = {});

// The entry whose DOS-side name is `dos_name`: an exact match before a
// case-insensitive one; among equals, the earliest arrival.
std::optional<FolderEntry> find_entry(const std::filesystem::path& folder,
                                      std::string_view dos_name);

// The entry whose DOS-side name is exactly `dos_name`, case included.
std::optional<FolderEntry> find_exact_entry(const std::filesystem::path& folder,
                                            std::string_view dos_name);

// The entries matching a DOS pattern, in arrival order. With
// `wildcards` false the pattern is one literal name (at most one entry).
std::vector<FolderEntry> match_entries(const std::filesystem::path& folder,
                                       std::string_view pattern, bool wildcards,
                                       Unsettled unsettled = {});

}  // namespace cuedeck::dos
