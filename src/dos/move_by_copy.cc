// The copy protocol on Linux: O_EXCL hidden files under an exclusive flock
// while they are written, fsync of each file and folder before the next
// step, extended attributes for the source's identity and the arrival.
#include "dos/move_by_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>
#include <vector>

#include "base/fnv_hash.h"
#include "base/hex.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "dos/directory_stream.h"
#include "dos/dos_names.h"
#include "dos/error_text.h"
#include "dos/file_operations.h"
#include "dos/folder_listing.h"
#include "dos/regular_file.h"
#include "dos/song_candidate.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;

const std::string kPartialPrefix = std::string(kHiddenPrefix) + "partial.";
const std::string kCompletePrefix = std::string(kHiddenPrefix) + "complete.";
constexpr char kSourceAttribute[] = "user.cuedeck.source";
// The final name of a copy whose hidden name could not hold it.
constexpr char kFinalNameAttribute[] = "user.cuedeck.name";

// What follows a copy's hidden prefix: the final name where the prefix
// leaves room for it, so a leftover shows what it was; else a digest of
// it with its extension, the name itself going into an attribute. A long
// name may be as long as the folder allows and must move all the same.
std::string hidden_tail(const std::string& final_name) {
  if (kCompletePrefix.size() + final_name.size() <= NAME_MAX) return final_name;
  std::string tail = "~" + hex_digits(fnv1a_64(final_name), 16);
  const std::size_t dot = final_name.rfind('.');
  if (dot != std::string::npos && final_name.size() - dot <= 8) tail += final_name.substr(dot);
  return tail;
}


// Who the source was when the copy began: if a file of this identity is
// still at the source path, the source was never removed.
std::string identity_of(const fs::path& source, const struct stat& info) {
  std::ostringstream out;
  out << info.st_dev << ' ' << info.st_ino << ' ' << info.st_size << ' ' << info.st_mtim.tv_sec
      << ' ' << info.st_mtim.tv_nsec << '\n'
      << source.native();
  return out.str();
}

bool still_at_source(const std::string& identity) {
  const std::size_t line_end = identity.find('\n');
  if (line_end == std::string::npos) return false;
  const fs::path source = identity.substr(line_end + 1);
  struct stat info;
  if (::lstat(source.c_str(), &info) != 0) return false;
  return identity_of(source, info) == identity;
}

void sync_folder(const fs::path& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

bool copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 16);
  while (true) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return false;
  }
}

// The copy's mode: the source's reads and its read-only state, but no one
// else's write. A writer of the copy could set its arrival where recorded
// arrivals are believed, and the source's group bits are the upload
// folder's ACL mask, which grants the group write.
mode_t copy_mode(mode_t source) {
  mode_t mode = source & 0755;
  if ((source & 0222) != 0) mode |= S_IWUSR;
  return mode;
}

bool same_content_state(const struct stat& a, const struct stat& b) {
  // A link made meanwhile counts as a change: the move looks at it again.
  return a.st_ino == b.st_ino && a.st_nlink == b.st_nlink && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Gives a complete copy its final name, or the first free numbered one: its
// source is gone, so it must not stay hidden.
std::optional<fs::path> give_final_name(const fs::path& complete, const fs::path& folder,
                                        const std::string& final_name) {
  for (int number = 1; number < 1000; ++number) {
    const fs::path target =
        folder / (number == 1 ? final_name : insert_before_extension(final_name, "~" + std::to_string(number)));
    if (::renameat2(AT_FDCWD, complete.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      sync_folder(folder);
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::string read_attribute(int fd, const char* name) {
  std::string value(PATH_MAX + 128, '\0');
  const ssize_t length = ::fgetxattr(fd, name, value.data(), value.size());
  if (length < 0) return {};
  value.resize(static_cast<std::size_t>(length));
  return value;
}

// One leftover: skipped while its writer still holds the lock.
void finish_one(const fs::path& folder, const std::string& host_name) {
  const fs::path path = folder / host_name;
  UniqueFd fd = open_regular_file(path);
  if (!fd.valid()) return;
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  if (host_name.starts_with(kPartialPrefix)) {
    ::unlink(path.c_str());
    return;
  }
  if (!host_name.starts_with(kCompletePrefix)) return;
  if (still_at_source(read_attribute(fd.get(), kSourceAttribute))) {
    ::unlink(path.c_str());
    sync_folder(folder);
    return;
  }
  const std::string recorded = read_attribute(fd.get(), kFinalNameAttribute);
  give_final_name(path, folder,
                  is_plain_host_name(recorded) ? recorded : host_name.substr(kCompletePrefix.size()));
}

class Copy {
 public:
  Copy(const fs::path& source, const struct stat& info, const fs::path& folder,
       const std::string& final_name)
      : source_(source), info_(info), folder_(folder), final_name_(final_name),
        partial_(folder / (kPartialPrefix + hidden_tail(final_name))),
        complete_(folder / (kCompletePrefix + hidden_tail(final_name))) {}

  // The name the file got, or nullopt with why in *error.
  std::optional<fs::path> run(std::int64_t arrival_ns, std::string* error) {
    error_out_ = error;
    struct stat existing;
    if (::lstat((folder_ / final_name_).c_str(), &existing) == 0) {
      return fail("a file of that name already exists");
    }
    finish_one(folder_, partial_.filename().native());
    finish_one(folder_, complete_.filename().native());
    if (S_ISLNK(info_.st_mode)) return copy_link();
    if (!write_partial(arrival_ns)) return undo_partial();
    if (::renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, complete_.c_str(), RENAME_NOREPLACE) != 0) {
      return undo_partial();
    }
    sync_folder(folder_);
    if (::unlink(source_.c_str()) != 0) {
      const int code = errno;
      ::unlink(complete_.c_str());
      return fail(error_text(code));
    }
    sync_folder(source_.parent_path());
    // From here the song exists only as the complete copy: it must get a name.
    auto destination = give_final_name(complete_, folder_, final_name_);
    return destination ? *destination : complete_;
  }

 private:
  bool write_partial(std::int64_t arrival_ns) {
    UniqueFd from = open_regular_file(source_);
    if (!from.valid()) return error_ = errno, false;
    struct stat before;
    if (::fstat(from.get(), &before) != 0 || !same_content_state(before, info_)) {
      return changed_ = true, false;
    }
    // A copy costs what the file claims to hold: a sparse file of 100 GB
    // would fill the queue's file system on every intake.
    if (!can_be_a_song(from.get(), before, &refusal_)) return false;
    copy_ = UniqueFd(::open(partial_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copy_.valid()) return error_ = errno, false;
    created_ = true;
    ::flock(copy_.get(), LOCK_EX);
    const std::string identity = identity_of(source_, info_);
    const std::string arrival = std::to_string(arrival_ns);
    const timespec times[2] = {info_.st_atim, info_.st_mtim};
    if (!copy_contents(from.get(), copy_.get())) return error_ = errno, false;
    // Before the mode: a read-only file takes no attributes. Without
    // extended attributes the order falls back to the change time, and an
    // interrupted copy to giving the copy its name.
    ::fsetxattr(copy_.get(), kSourceAttribute, identity.data(), identity.size(), 0);
    if (hidden_tail(final_name_) != final_name_) {
      ::fsetxattr(copy_.get(), kFinalNameAttribute, final_name_.data(), final_name_.size(), 0);
    }
    if (arrival_ns > 0) ::fsetxattr(copy_.get(), kArrivalAttribute, arrival.data(), arrival.size(), 0);
    if (::fchmod(copy_.get(), copy_mode(info_.st_mode)) != 0 || ::futimens(copy_.get(), times) != 0) {
      return error_ = errno, false;
    }
    if (::fsync(copy_.get()) != 0) return error_ = errno, false;
    struct stat after;
    if (::fstat(from.get(), &after) != 0 || !same_content_state(after, before)) {
      return changed_ = true, false;
    }
    return true;
  }

  std::optional<fs::path> undo_partial() {
    if (!refusal_.empty()) return fail(refusal_);
    if (error_ == 0 && !changed_) error_ = errno;
    if (created_) ::unlink(partial_.c_str());
    return fail(changed_ ? std::string(kLeftForALaterMove) : error_text(error_));
  }

  // A link is copied as a link; its target is not the mover's to copy.
  std::optional<fs::path> copy_link() {
    std::error_code ec;
    const fs::path target = fs::read_symlink(source_, ec);
    const fs::path destination = folder_ / final_name_;
    if (ec) return fail(error_text(ec.value()));
    if (::symlink(target.c_str(), destination.c_str()) != 0) return fail(error_text(errno));
    if (::unlink(source_.c_str()) != 0) {
      const int error = errno;
      ::unlink(destination.c_str());
      return fail(error_text(error));
    }
    return destination;
  }

  std::optional<fs::path> fail(std::string reason) {
    if (error_out_) *error_out_ = std::move(reason);
    return std::nullopt;
  }

  fs::path source_;
  struct stat info_;
  fs::path folder_;
  std::string final_name_;
  fs::path partial_, complete_;
  UniqueFd copy_;
  bool created_ = false;
  bool changed_ = false;
  int error_ = 0;
  std::string refusal_;  // why the file cannot be a song
  std::string* error_out_ = nullptr;
};

}  // namespace

bool move_by_copy(const fs::path& source, const struct stat& info, const fs::path& folder,
                  const fs::path& final_name, std::int64_t arrival_ns, fs::path* destination,
                  std::string* error) {
  const std::optional<fs::path> copied =
      Copy(source, info, folder, final_name.native()).run(arrival_ns, error);
  if (copied && destination) *destination = *copied;
  return copied.has_value();
}

void finish_interrupted_moves(const fs::path& folder) {
  std::vector<std::string> leftovers;
  DirectoryStream dir(folder);
  if (!dir.is_open()) return;
  while (const dirent* item = dir.next()) {
    if (is_hidden_host_name(item->d_name)) leftovers.emplace_back(item->d_name);
  }
  for (const auto& name : leftovers) finish_one(folder, name);
}

bool record_arrival(const fs::path& file, std::int64_t arrival_ns) {
  if (arrival_ns <= 0) return false;
  const std::string value = std::to_string(arrival_ns);
  if (::lsetxattr(file.c_str(), kArrivalAttribute, value.data(), value.size(), 0) == 0) return true;
  // A read-only file of the mover's own takes the attribute only while its
  // owner may write it.
  struct stat info;
  if (errno != EACCES || ::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_uid != ::geteuid()) {
    return false;
  }
  if (::chmod(file.c_str(), (info.st_mode | S_IWUSR) & 07777) != 0) return false;
  const bool recorded = ::lsetxattr(file.c_str(), kArrivalAttribute, value.data(), value.size(), 0) == 0;
  ::chmod(file.c_str(), info.st_mode & 07777);
  return recorded;
}

bool forget_arrival(const fs::path& file) {
  if (::lremovexattr(file.c_str(), kArrivalAttribute) == 0) return true;
  if (errno == ENODATA || errno == ENOTSUP) return true;
  char probe[1];
  return ::lgetxattr(file.c_str(), kArrivalAttribute, probe, 0) < 0 && (errno == ENODATA || errno == ENOTSUP);
}

bool forget_loudness(const fs::path& file) {
  if (::lremovexattr(file.c_str(), kLoudnessAttribute) == 0) return true;
  if (errno == ENODATA || errno == ENOTSUP) return true;
  char probe[1];
  return ::lgetxattr(file.c_str(), kLoudnessAttribute, probe, 0) < 0 && (errno == ENODATA || errno == ENOTSUP);
}

}  // namespace cuedeck::dos
