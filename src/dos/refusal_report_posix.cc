// The memory is a few lines: "run RUN" then "INODE CHANGE_NS LENGTH:NAME"
// a file. It is written to a new hidden file and renamed over the old one,
// so a reader finds the old memory or the new one, never half of either.
#include "dos/refusal_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <algorithm>
#include <string_view>

#include "base/passwd.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "dos/regular_file.h"

namespace cuedeck::dos {
namespace {

constexpr char kMemoryName[] = ".cuedeck-reported";
constexpr char kNewMemoryName[] = ".cuedeck-reported.new";
constexpr std::size_t kLargestMemory = 1 << 20;

// Keeps the permission, set-id and sticky bits and drops the file type, so a regular file's
// 0100600 prints as 0600; at most four octal digits, which fit the buffer.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string what_to_do(Refusal::Kind kind) {
  switch (kind) {
    case Refusal::Kind::unreadable:
      // Uploading again does not help: scp, sftp and rsync give the copy
      // the original's mode again.
      return "let the user " + user_name(::geteuid()) +
             " read it: chmod g+r on it here (its group being the uploaders'), or chmod g+r on the "
             "original before uploading it again, since scp, sftp and rsync copy its mode";
    case Refusal::Kind::not_a_song:
      return "remove it: only MP3 songs are taken in";
    case Refusal::Kind::name_taken:
      return "it follows once the song of that name has left the queue";
    case Refusal::Kind::not_a_file:
      return "remove it: only files are taken in";
  }
  return {};
}

std::string read_small_file(const std::filesystem::path& path) {
  const UniqueFd fd = open_regular_file(path);
  struct stat info {};
  // A file that cannot be opened, belongs to another user or is over 1 MiB gives an empty text,
  // and the constructor then starts with no files remembered.
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid() ||
      static_cast<std::size_t>(info.st_size) > kLargestMemory) {
    return {};
  }
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  const ssize_t got = ::pread(fd.get(), text.data(), text.size(), 0);
  if (got < 0) return {};
  // The file may have shrunk since the fstat; without this cut, zero bytes would trail the text.
  text.resize(static_cast<std::size_t>(got));
  return text;
}

}  // namespace

std::string refusal_line(const FolderEntry& file, const Refusal& refusal) {
  struct stat info {};
  ::lstat(file.host_path().c_str(), &info);
  return "cuedeck: " + file.host_path().string() + " (owner " + user_name(info.st_uid) + ", mode " +
         octal_mode(info.st_mode) + ") stays where it is: " + refusal.reason + "; " + what_to_do(refusal.kind);
}

ReportedFile reported_key(const FolderEntry& file) {
  return {file.host_name, file.inode, file.change_ns};
}

ReportedFiles::ReportedFiles(const std::filesystem::path& folder, std::string run)
    : path_(folder / kMemoryName), run_(std::move(run)) {
  struct stat info {};
  // While this is false, files_ stays empty and keep_only returns at once, so contains says no to
  // every file.
  usable_ = ::stat(folder.c_str(), &info) == 0 && !is_shared_folder(info);
  if (!usable_) return;
  const std::string text = read_small_file(path_);
  std::string_view rest(text);
  // Hands out a line once its line end is found, so a last line cut short is dropped rather than
  // half read.
  const auto take_line = [&](std::string_view& line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view line;
  if (!take_line(line) || line != "run " + run_) return;
  while (take_line(line)) {
    std::uint64_t inode = 0;
    std::int64_t change = 0;
    std::size_t length = 0;
    const char* at = line.data();
    const char* end = line.data() + line.size();
    // Reads a number and the mark right after it, then steps past both: in "42 1700 9:SONG1.MP3"
    // three calls leave `at` on the S, with 9 characters to the end, as the length says.
    auto next = [&](auto& value, char after) {
      const auto [stop, error] = std::from_chars(at, end, value);
      if (error != std::errc() || stop == end || *stop != after) return false;
      at = stop + 1;
      return true;
    };
    if (!next(inode, ' ') || !next(change, ' ') || !next(length, ':') ||
        static_cast<std::size_t>(end - at) != length) {
      // One bad line discards the good ones before it too: an empty memory merely repeats reports.
      files_.clear();
      return;
    }
    files_.insert({std::string(at, length), inode, change});
  }
}

void ReportedFiles::keep_only(const std::set<ReportedFile>& files) const {
  if (!usable_) return;
  if (files.empty()) {
    if (!files_.empty()) ::unlink(path_.c_str());
    return;
  }
  // files_ is what the constructor loaded and is not updated here, so this compares with the state
  // at construction.
  if (files == files_) return;
  std::string text = "run " + run_ + "\n";
  for (const auto& [name, inode, change] : files) {
    // A name with a line end would spoil the memory: such a file is
    // reported again, which does no harm.
    if (name.find('\n') != std::string::npos) continue;
    text += std::to_string(inode) + " " + std::to_string(change) + " " + std::to_string(name.size()) + ":" +
            name + "\n";
  }
  // The new file sits in the same folder because rename cannot cross file systems. A leftover of
  // an interrupted write is removed first, as O_EXCL would fail on it.
  const std::filesystem::path fresh = path_.parent_path() / kNewMemoryName;
  ::unlink(fresh.c_str());
  UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  const bool written = write_all(fd.get(), text);
  fd.reset();
  if (!written || ::rename(fresh.c_str(), path_.c_str()) != 0) ::unlink(fresh.c_str());
}

std::string service_run() {
  const pid_t parent = ::getppid();
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(parent));
  char text[1024] = {};
  if (std::FILE* stat = std::fopen(path, "re")) {
    text[std::fread(text, 1, sizeof text - 1, stat)] = '\0';
    std::fclose(stat);
  }
  // The start time is the 22nd field; the name in the second may hold
  // blanks, so the fields are counted from its closing parenthesis.
  std::string_view rest(text);
  // Searched from the end, because the name may itself hold a closing parenthesis.
  const std::size_t close = rest.rfind(')');
  std::string start;
  if (close != std::string_view::npos) {
    rest.remove_prefix(close + 1);
    // Starts at 3, the first field after the name. Text that ends early leaves `start` empty, and
    // the result is then the pid and a dash.
    for (int number = 3; number <= 22 && !rest.empty(); ++number) {
      rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
      const std::size_t end = std::min(rest.size(), rest.find(' '));
      if (number == 22) start = std::string(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return std::to_string(parent) + "-" + start;
}

}  // namespace cuedeck::dos
