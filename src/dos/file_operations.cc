// File operations on the host: open/write for redirection and appends,
// renameat2 without replacement for moves (a copy across file systems),
// unlink and chmod for delete and attrib.
#include "dos/file_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/write_all.h"
#include "dos/dos_names.h"
#include "dos/error_text.h"
#include "dos/file_times.h"
#include "dos/move_by_copy.h"
#include "dos/open_writers.h"
#include "dos/regular_file.h"
#include "dos/settle_rule.h"
#include "dos/song_candidate.h"
#include "dos/upload_links.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;

bool set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// See dos/settle_rule.h: still open for writing however long its writer
// pauses, written a moment ago, or changed within the settle time where no
// lease can tell.
bool still_being_written(const fs::path& path, const struct stat& info,
                         std::chrono::seconds settle_time) {
  return still_being_written_now(path, modified_time_ns(info), settle_time, wall_clock_ns());
}

bool rename_without_replacing(const fs::path& from, const fs::path& to, int& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: check first, then rename.
  struct stat info;
  if (::lstat(to.c_str(), &info) == 0) {
    error = EEXIST;
    return false;
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

// A file that is not the mover's own is taken in as a copy: one with more
// hard links would let a later attrib or write change a file outside the
// drive, and one of another owner could not have its attribute cleared.
bool must_take_a_copy(const struct stat& info) {
  return S_ISREG(info.st_mode) && (info.st_nlink > 1 || info.st_uid != ::geteuid());
}

bool has_other_links(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_nlink > 1; }

}  // namespace

// The listing's own look at the file decides: a second stat per entry
// would double the cost of listing a long queue.
bool is_still_being_written(const FolderEntry& entry, std::chrono::seconds settle_time) {
  return is_still_being_written(entry, settle_time, wall_clock_ns());
}

bool is_still_being_written(const FolderEntry& entry, std::chrono::seconds settle_time,
                            std::int64_t now_ns) {
  // An entry of no folder cannot be asked about its writers: its time alone judges.
  const fs::path path = entry.folder ? entry.host_path() : fs::path();
  return entry.is_file && (entry.unsettled || listed_as_still_written(path, entry.modified_ns, settle_time, now_ns));
}

namespace {

bool opened(UniqueFd fd, UniqueFd* out, std::string* error) {
  if (!fd.valid()) return set_error(error, error_text(errno));
  *out = std::move(fd);
  return true;
}

}  // namespace

bool open_for_output(const Drive& drive, std::string_view dos_path, bool append, UniqueFd* fd,
                     std::string* error) {
  // The null device is there in every folder, even one that does not exist.
  const std::size_t name_start = dos_path.find_last_of("\\/:");
  if (is_null_device(name_start == std::string_view::npos ? dos_path : dos_path.substr(name_start + 1))) {
    return opened(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)), fd, error);
  }
  std::string reason;
  auto location = drive.locate(dos_path, &reason);
  if (!location) return set_error(error, reason);
  if (location->name.empty() || (location->entry && location->entry->is_folder)) {
    return set_error(error, "Access denied");
  }
  const int mode = O_WRONLY | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : O_TRUNC);
  if (location->entry) {
    const fs::path path = location->entry->host_path();
    if (!drive.contains(path)) return set_error(error, "Access denied");
    // Opened without waiting and without truncating, then looked at: a
    // pipe or device planted under the name would hold the command for
    // ever, and only a regular file is a file to write.
    UniqueFd target(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!target.valid()) return set_error(error, errno == ENXIO ? "Access denied" : error_text(errno));
    // Read-only means no write bit, whoever runs the service.
    struct stat info;
    const bool writable = ::fstat(target.get(), &info) == 0 && S_ISREG(info.st_mode) &&
                          (info.st_mode & 0222) != 0 && !has_other_links(info);
    if (!writable) return set_error(error, "Access denied");
    if (::fcntl(target.get(), F_SETFL, append ? O_APPEND : 0) != 0 ||
        (!append && ::ftruncate(target.get(), 0) != 0)) {
      return set_error(error, error_text(errno));
    }
    *fd = std::move(target);
    return true;
  }
  if (!is_valid_new_name(location->name)) return set_error(error, "Invalid file name");
  const fs::path path = location->folder / host_name_from_dos(location->name);
  // O_EXCL: a link planted under the new name is never followed.
  return opened(UniqueFd(::open(path.c_str(), mode | O_CREAT | O_EXCL, 0666)), fd, error);
}

bool append_line(const Drive& drive, std::string_view dos_path, std::string_view cp437_text,
                 std::string* error) {
  UniqueFd fd;
  if (!open_for_output(drive, dos_path, true, &fd, error)) return false;
  std::string line(cp437_text);
  line += "\r\n";
  struct stat before;
  if (::fstat(fd.get(), &before) != 0) return set_error(error, error_text(errno));
  if (!write_all(fd.get(), line)) {
    const int code = errno;
    // Whole or not at all: a line cut short (a full disk) is taken back, so
    // the next line never glues onto it.
    if (S_ISREG(before.st_mode) && ::ftruncate(fd.get(), before.st_size) != 0) {
      // Nothing more can be done: the error below says the line is lost.
    }
    return set_error(error, error_text(code == 0 ? ENOSPC : code));
  }
  return true;
}

bool move_entry(const FolderEntry& source, const std::filesystem::path& destination_folder,
                const std::filesystem::path& new_host_name, std::chrono::seconds settle_time,
                std::filesystem::path* destination, std::string* error) {
  const fs::path from = source.host_path();
  const fs::path target =
      destination_folder / (new_host_name.empty() ? fs::path(source.host_name) : new_host_name);
  if (destination) *destination = target;
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return set_error(error, error_text(errno));
  if (S_ISDIR(info.st_mode)) return set_error(error, "is a folder");
  // A pipe or device is no song, and copying or playing one waits for a
  // writer that may never come.
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) return set_error(error, "not a file");
  if (const auto link = link_refusal(info, source.in_shared_folder)) return set_error(error, *link);
  if (!S_ISLNK(info.st_mode) && still_being_written(from, info, settle_time)) {
    return set_error(error, std::string(kLeftForALaterMove));
  }
  if (target == from) return true;
  // The listing's arrival holds unless the file has changed since.
  const std::int64_t arrival = change_time_ns(info) == source.change_ns
                                   ? source.arrival_ns
                                   : arrival_of(from, info, source.in_shared_folder);
  const auto by_copy = [&] {
    return move_by_copy(from, info, destination_folder, target.filename(), arrival,
                        destination, error);
  };
  if (must_take_a_copy(info)) return by_copy();
  // Recorded before the rename, so that no listing of the destination ever
  // sees the file without it; in the source folder it changes nothing. It
  // replaces whatever arrival the file carried: one set by an uploader
  // must never reach a folder where recorded arrivals are believed, so a
  // file that keeps one is taken in as a copy, which carries only ours.
  if (!S_ISLNK(info.st_mode) && !record_arrival(from, arrival) && !forget_arrival(from)) {
    return by_copy();
  }
  // Likewise a loudness record on a file from where others may write.
  if (!S_ISLNK(info.st_mode) && source.in_shared_folder && !forget_loudness(from)) return by_copy();
  int failure = 0;
  if (rename_without_replacing(from, target, failure)) return true;
  if (failure == EXDEV) return by_copy();
  if (failure == EEXIST || failure == ENOTEMPTY) {
    return set_error(error, "a file of that name already exists");
  }
  return set_error(error, error_text(failure));
}

std::optional<Refusal> why_not_taken_in(const FolderEntry& source,
                                        const fs::path& destination_folder,
                                        std::chrono::seconds settle_time) {
  const fs::path from = source.host_path();
  struct stat info;
  if (::lstat(from.c_str(), &info) != 0) return std::nullopt;  // gone, so taken
  if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
    return Refusal{Refusal::Kind::not_a_file, S_ISDIR(info.st_mode) ? "a folder" : "not a file"};
  }
  if (const auto link = link_refusal(info, source.in_shared_folder)) return Refusal{Refusal::Kind::link, *link};
  if (!S_ISLNK(info.st_mode) && still_being_written(from, info, settle_time)) return std::nullopt;
  struct stat existing;
  if (::lstat((destination_folder / source.host_name).c_str(), &existing) == 0) {
    return Refusal{Refusal::Kind::name_taken, "a file of that name already waits in the queue"};
  }
  if (!must_take_a_copy(info)) return std::nullopt;
  const UniqueFd fd = open_regular_file(from);
  if (!fd.valid()) {
    if (errno == EACCES) return Refusal{Refusal::Kind::unreadable, "the service's user cannot read it"};
    return Refusal{Refusal::Kind::unreadable, error_text(errno)};
  }
  std::string reason;
  struct stat opened;
  if (::fstat(fd.get(), &opened) == 0 && !can_be_a_song(fd.get(), opened, &reason)) {
    return Refusal{Refusal::Kind::not_a_song, reason};
  }
  return std::nullopt;
}

bool move_file(const Drive& drive, std::string_view dos_source,
               std::string_view dos_destination_folder, std::string* error) {
  auto source = drive.locate(dos_source, error);
  if (!source) return false;
  if (!source->entry) return set_error(error, "File not found");
  auto destination = drive.locate(dos_destination_folder, error);
  if (!destination) return false;
  fs::path folder = destination->folder;
  if (!destination->name.empty()) {
    if (!destination->entry || !destination->entry->is_folder) {
      return set_error(error, "Path not found");
    }
    folder = destination->entry->host_path();
  }
  if (!drive.contains(folder)) return set_error(error, "Path not found");
  finish_interrupted_moves(folder);
  return move_entry(*source->entry, folder, {}, drive.settle_time(), nullptr, error);
}

bool rename_file(const Drive& drive, std::string_view dos_source, std::string_view new_name,
                 std::string* error) {
  auto source = drive.locate(dos_source, error);
  if (!source) return false;
  if (!source->entry) return set_error(error, "File not found");
  if (!is_valid_new_name(new_name)) return set_error(error, "Invalid file name");
  const fs::path& folder = *source->entry->folder;
  // An existing file of that name, in any case, is never replaced.
  auto existing = find_entry(folder, new_name);
  if (existing && existing->host_path() != source->entry->host_path()) {
    return set_error(error, "a file of that name already exists");
  }
  return move_entry(*source->entry, folder, host_name_from_dos(new_name), std::chrono::seconds(0),
                    nullptr, error);
}

bool is_read_only(const FolderEntry& entry) {
  struct stat info;
  if (::lstat(entry.host_path().c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
  return (info.st_mode & 0222) == 0;
}

bool delete_entry(const FolderEntry& entry, std::string* error) {
  if (entry.is_folder && !entry.is_symlink) return set_error(error, "Access denied");
  if (is_read_only(entry)) return set_error(error, "Access denied");
  if (::unlink(entry.host_path().c_str()) != 0) return set_error(error, error_text(errno));
  return true;
}

bool set_read_only(const Drive& drive, const FolderEntry& entry, bool read_only,
                   std::string* error) {
  if (entry.is_symlink && !drive.contains(entry.host_path())) return set_error(error, "Access denied");
  struct stat info;
  if (::stat(entry.host_path().c_str(), &info) != 0) return set_error(error, error_text(errno));
  // Another link to the same file may lie outside the drive.
  if (has_other_links(info)) return set_error(error, "Access denied - the file has other links");
  const mode_t mode = read_only ? (info.st_mode & ~mode_t{0222}) : (info.st_mode | S_IWUSR);
  if (::chmod(entry.host_path().c_str(), mode & 07777) != 0) return set_error(error, error_text(errno));
  return true;
}

}  // namespace cuedeck::dos
