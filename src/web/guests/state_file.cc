// The state file with open, mkstemp, fsync and rename.
#include "web/guests/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"
#include "base/write_all.h"

namespace cuedeck::web {
namespace {

// Checks, reads and replaces one small file that must belong to this user alone. in_folder() is
// the gate: it makes the folder if needed and hands out a StateFile only when folder and any
// existing file pass not_own(). read() returns the text up to a limit, and write() swaps in a
// complete new file. Failures come back as text in error, and because this helper reads errno, it
// has to be called before another call can change it.
std::string why(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

constexpr const char* kNotBelieved = "; a guest book others could write is not believed";

// Why `info` (of `what` at `path`, not followed if a link) is not this
// user's own alone; empty when it is.
std::string not_own(const struct stat& info, const char* what, const std::filesystem::path& path) {
  const std::string named = std::string(what) + " " + path.string();
  // Tested first, since lstat reports the owner and mode of the link itself, which say nothing
  // about its target.
  if (S_ISLNK(info.st_mode)) return named + " is a symbolic link" + kNotBelieved;
  if (info.st_uid != ::geteuid()) {
    return named + " belongs to user " + std::to_string(info.st_uid) + ", not to this one (" +
           std::to_string(::geteuid()) + ")" + kNotBelieved;
  }
  // Only write bits count: 0644 passes, while 0664 is refused and shown as "0664" once the file
  // type bits are masked off.
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return named + " may be written by others (mode " + mode + ")" + kNotBelieved;
  }
  return {};
}

}  // namespace

std::optional<StateFile> StateFile::in_folder(const std::filesystem::path& folder, const std::string& name,
                                              std::string* error) {
  // EEXIST also comes back for a file or a link of that name, so what stands there is examined
  // below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    *error = why("cannot make the state folder", folder);
    return std::nullopt;
  }
  struct stat info;
  if (::lstat(folder.c_str(), &info) != 0) {
    *error = why("cannot look at the state folder", folder);
    return std::nullopt;
  }
  // Links are let through here so that not_own() can name them as links.
  if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) {
    *error = "the state folder " + folder.string() + " is no folder";
    return std::nullopt;
  }
  if (*error = not_own(info, "the state folder", folder); !error->empty()) return std::nullopt;
  const auto path = folder / name;
  if (::lstat(path.c_str(), &info) == 0) {
    if (*error = not_own(info, "the guest book", path); !error->empty()) return std::nullopt;
  } else if (errno != ENOENT) {
    *error = why("cannot look at", path);
    return std::nullopt;
  }
  return StateFile(path);
}

// A file that does not exist gives nullopt with error left untouched, so a caller who passes an
// empty error can tell a first start from a failure.
std::optional<std::string> StateFile::read(std::size_t max_bytes, std::string* error) const {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then turns away;
  // O_NOFOLLOW makes the open fail if the last part of the path is a link.
  const UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) {
    if (errno != ENOENT) *error = why("cannot open", path_);
    return std::nullopt;
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path_.string() + " is no regular file";
    return std::nullopt;
  }
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) {
    *error = path_.string() + " is larger than " + std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  // One byte more than allowed, so a file that grew after fstat is noticed instead of being
  // silently cut at the limit.
  std::string text(max_bytes + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = why("cannot read", path_);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_bytes) {
    *error = path_.string() + " grew past " + std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  text.resize(got);
  return text;
}

bool StateFile::write(std::string_view text, std::string* error) const {
  // The temporary file sits beside the real one because rename cannot cross file systems; mkostemp
  // replaces the X's in this string, which then names the file to rename or unlink.
  std::string temporary = path_.string() + ".XXXXXX";
  const UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd.valid()) {
    *error = why("cannot write", temporary);
    return false;
  }
  // Flushed before the rename, so that after a crash the name does not lead to a file whose
  // contents never reached the disk.
  const bool written = write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    *error = why("cannot write", path_);
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is kept once the folder is flushed.
  const UniqueFd folder(::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed flush is not reported: the new file is already in place under its name.
  if (folder.valid()) ::fsync(folder.get());
  return true;
}

}  // namespace cuedeck::web
