// The upload file with openat/renameat2/fsync on the folder's descriptor,
// so the rename and the flush act on the same folder whatever happens to
// its path meanwhile.
#include "web/uploads/upload_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/hex.h"
#include "base/write_all.h"
#include "dos/directory_stream.h"
#include "dos/folder_listing.h"

namespace cuedeck::web {
namespace {

// Hidden from every listing, so neither the intake nor the queue sees it.
static_assert(kUploadFilePrefix.starts_with(dos::kHiddenPrefix));

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr int kCreateAttempts = 100;

std::string system_error(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Eight random bytes as hex. getrandom does not fail for so few once the
// pool is ready; the name only has to be unlikely to be in use, and O_EXCL
// checks it, so the clock and the process id stand in if it does.
std::string name_tail() {
  if (auto random = random_hex(8)) return *random;
  const auto now = static_cast<std::uint64_t>(std::time(nullptr)) ^ static_cast<std::uint64_t>(::getpid());
  return hex_digits(now, 16);
}

// Moves without ever replacing: renameat2 where the file system has it,
// else a hard link (which fails on an existing name) and the unlink.
int rename_without_replacing(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return -1;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// Whether `name` in `folder` is still the file open as `fd`: a start-up
// sweep may have removed it between its creation and its lock.
bool is_named(int folder, const char* name, int fd) {
  struct stat named, open;
  return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace

std::unique_ptr<SongUploadFile> SongUploadFile::create(const std::filesystem::path& folder, std::string* error) {
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) {
    *error = system_error("cannot open the upload folder");
    return nullptr;
  }
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string name = std::string(kUploadFilePrefix) + name_tail() + std::string(kUploadFileSuffix);
    UniqueFd file(::openat(folder_fd.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.valid()) {
      if (errno != EEXIST) break;
      continue;
    }
    // The lock marks the file as a live upload's until the descriptor closes.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK) {
        *error = system_error("cannot lock a file in the upload folder");
        ::unlinkat(folder_fd.get(), name.c_str(), 0);
        return nullptr;
      }
      continue;  // a sweep holds it and removes it
    }
    if (is_named(folder_fd.get(), name.c_str(), file.get())) {
      return std::unique_ptr<SongUploadFile>(new SongUploadFile(std::move(folder_fd), std::move(file), std::move(name)));
    }
  }
  *error = system_error("cannot create a file in the upload folder");
  return nullptr;
}

SongUploadFile::SongUploadFile(UniqueFd folder, UniqueFd file, std::string hidden_name)
    : folder_(std::move(folder)), fd_(std::move(file)), hidden_name_(std::move(hidden_name)) {
  buffer_.reserve(kBufferSize);
}

SongUploadFile::~SongUploadFile() {
  if (!committed_) ::unlinkat(folder_.get(), hidden_name_.c_str(), 0);
}

bool SongUploadFile::flush_buffer(std::string* error) {
  if (buffer_.empty()) return true;
  if (!write_all(fd_.get(), std::string_view(buffer_.data(), buffer_.size()))) {
    *error = errno == ENOSPC ? std::string("no space left on the drive") : system_error("cannot write the song");
    return false;
  }
  buffer_.clear();
  return true;
}

bool SongUploadFile::write(std::string_view bytes, std::string* error) {
  while (!bytes.empty()) {
    const std::size_t room = kBufferSize - buffer_.size();
    const std::size_t taken = bytes.size() < room ? bytes.size() : room;
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(taken));
    bytes.remove_prefix(taken);
    size_ += taken;
    if (buffer_.size() == kBufferSize && !flush_buffer(error)) return false;
  }
  return true;
}

bool SongUploadFile::finish(std::string* error) {
  if (!flush_buffer(error)) return false;
  if (::fsync(fd_.get()) != 0) {
    *error = system_error("cannot flush the song to disk");
    return false;
  }
  return true;
}

std::optional<std::string> SongUploadFile::commit(const std::function<std::string(int)>& candidates,
                                                  std::string* error) {
  for (int number = 1;; ++number) {
    const std::string name = candidates(number);
    if (name.empty()) {
      *error = "no free name for the song";
      return std::nullopt;
    }
    if (rename_without_replacing(folder_.get(), hidden_name_, name) == 0) {
      committed_ = true;
      // The rename itself must survive a power cut, or the song is lost
      // after the guest was told it arrived.
      if (::fsync(folder_.get()) != 0) {
        *error = system_error("cannot flush the upload folder");
        ::unlinkat(folder_.get(), name.c_str(), 0);
        return std::nullopt;
      }
      return name;
    }
    if (errno != EEXIST) {
      *error = system_error("cannot name the song");
      return std::nullopt;
    }
  }
}

std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder) {
  struct statvfs info;
  if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

int remove_leftover_upload_files(const std::filesystem::path& folder) {
  dos::DirectoryStream dir(folder);
  if (!dir.is_open()) return 0;
  int removed = 0;
  while (const dirent* item = dir.next()) {
    const std::string_view name = item->d_name;
    if (!name.starts_with(kUploadFilePrefix) || !name.ends_with(kUploadFileSuffix)) continue;
    const UniqueFd file(::openat(dir.fd(), item->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    // A live upload holds its lock. One created a moment ago and not yet
    // locked finds this lock, or its name gone, and takes another name.
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;
    if (is_named(dir.fd(), item->d_name, file.get()) && ::unlinkat(dir.fd(), item->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace cuedeck::web
