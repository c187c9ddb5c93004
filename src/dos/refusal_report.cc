// The memory is written to a new hidden file and renamed over the old one,
// so a reader finds the old memory or the new one, never half of either.
#include "dos/refusal_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <cstdio>
#include <algorithm>
#include <string_view>

#include "base/fnv_hash.h"
#include "base/journal.h"
#include "base/passwd.h"
#include "base/read_at.h"
#include "base/unique_fd.h"
#include "base/write_all.h"
#include "dos/file_times.h"
#include "dos/regular_file.h"

namespace cuedeck::dos {
namespace {

// Reports the files a move leaves behind and remembers them, as digests with flags, in a small
// file of the destination folder. The RefusalReport constructor loads what the last pass stored
// into known_, the left() calls gather this pass's files in now_, left_ and to_tell_, and finish()
// then writes the journal lines and, if something changed, the memory. finish() therefore comes
// after the last left(), and a file not passed to left() drops out of the memory when it is
// rewritten. LeftForGood reads the same bytes without writing, so a change of layout concerns both
// readers.
constexpr char kMemoryName[] = ".cuedeck-reported";
constexpr char kNewMemoryName[] = ".cuedeck-reported.new";

// The mask drops the file type and keeps four octal digits at most: 0100644 gives "0644".
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// With no default case, a kind added without its own case falls through to the empty string, and
// refusal_line() then ends after its semicolon.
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
    case Refusal::Kind::link:
      return "remove it and upload the song itself: no link is taken from where others may write";
  }
  return {};
}

// A missing, oversized or unreadable file, or one of another owner, gives an empty string, which
// callers take as no memory. Owner and size come from the open descriptor, so they belong to the
// file that is read even if the path is renamed meanwhile.
std::string read_small_file(const std::filesystem::path& path, uid_t owner = ::geteuid()) {
  const UniqueFd fd = open_regular_file(path);
  struct stat info {};
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || info.st_uid != owner ||
      static_cast<std::size_t>(info.st_size) > kLargestReportMemory) {
    return {};
  }
  return read_at(fd.get(), 0, static_cast<std::size_t>(info.st_size)).value_or(std::string());
}

}  // namespace

// lstat describes a link by its own owner and mode, not by its target's.
std::string refusal_line(const FolderEntry& file, const Refusal& refusal) {
  struct stat info {};
  ::lstat(file.host_path().c_str(), &info);
  return "cuedeck: " + file.host_path().string() + " (owner " + user_name(info.st_uid) + ", mode " +
         octal_mode(info.st_mode) + ") stays where it is: " + refusal.reason + "; " + what_to_do(refusal.kind);
}

namespace {

// The file as it is now: a file changed since it was told is a new file.
std::uint64_t key_of(const FolderEntry& file) {
  // A file name cannot hold a zero byte, so it parts name from number: without it, "a" with inode
  // 12 and "a1" with inode 2 would hash the same bytes.
  std::string bytes = file.host_name;
  bytes.push_back('\0');
  bytes += std::to_string(file.inode) + " " + std::to_string(file.change_ns);
  // The two lowest bits are cleared to make room for the flags in the stored value.
  return fnv1a_64(bytes) & ~std::uint64_t{3};
}

// Flags that share the eight bytes with the key: a key ending in binary 00 is stored ending in 10
// when told, 01 when its name is taken and 11 when both hold.
constexpr std::uint64_t kToldBit = 2;
constexpr std::uint64_t kNameTakenBit = 1;
constexpr std::int64_t kMinuteNs = 60'000'000'000;
constexpr std::string_view kMemoryVersion = "cuedeck-reported 2";

// "99,000": the summary's count as an operator reads it.
std::string grouped(std::size_t number) {
  // Works from the right, so positions still to come do not shift: "1234567" becomes "1234,567",
  // then "1,234,567".
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Reads one number and the character that must follow it. `rest` moves on only on success: "120 5
// 0" with a blank gives 120 and leaves "5 0". A number that ends the text fails, as nothing
// follows it.
template <typename Number>
bool take_number(std::string_view& rest, Number& value, char after) {
  const auto [stop, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (error != std::errc() || stop == rest.data() + rest.size() || *stop != after) return false;
  rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()) + 1);
  return true;
}

}  // namespace

RefusalReport::RefusalReport(const std::filesystem::path& destination, std::string run, int journal_fd,
                             std::int64_t now_ns)
    : path_(destination / kMemoryName), run_(std::move(run)), journal_fd_(journal_fd), now_ns_(now_ns) {
  struct stat info {};
  usable_ = ::stat(destination.c_str(), &info) == 0 && !is_shared_folder(info);
  if (usable_) read_memory();
  // A window begun at 100 s still counts at 159 s and is replaced at 160 s. A start ahead of the
  // clock is replaced too, or the old count could hold for long.
  if (now_ns_ - window_start_ns_ >= kMinuteNs || now_ns_ < window_start_ns_) {
    window_start_ns_ = now_ns_;
    lines_in_window_ = 0;
    summary_in_window_ = false;
  }
  // Taken after the reset, so that finish() sees only lines added by this pass as a change.
  lines_at_start_ = lines_in_window_;
}

// "cuedeck-reported 2", "run RUN", "window START LINES SUMMARY", each on a
// line, then the files, eight bytes each. Anything else is no memory.
void RefusalReport::read_memory() {
  const std::string text = read_small_file(path_);
  std::string_view rest(text);
  const std::string header = std::string(kMemoryVersion) + "\nrun " + run_ + "\nwindow ";
  if (!rest.starts_with(header)) return;
  rest.remove_prefix(header.size());
  std::int64_t start = 0;
  int lines = 0, summary = 0;
  // Parsed into locals first: a malformed memory leaves the members at their defaults.
  if (!take_number(rest, start, ' ') || !take_number(rest, lines, ' ') || !take_number(rest, summary, '\n') ||
      rest.size() % sizeof(std::uint64_t) != 0) {
    return;
  }
  window_start_ns_ = start;
  lines_in_window_ = lines;
  summary_in_window_ = summary != 0;
  for (std::size_t at = 0; at < rest.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t value = 0;
    // Copied with memcpy because the header's length leaves the values at no particular alignment.
    std::memcpy(&value, rest.data() + at, sizeof value);
    known_[value & ~std::uint64_t{3}] = Kept{(value & kToldBit) != 0, (value & kNameTakenBit) != 0};
  }
}

bool RefusalReport::known_left(const FolderEntry& file) const {
  const auto found = known_.find(key_of(file));
  return found != known_.end() && !found->second.name_taken;
}

// Without a refusal only a file already in known_ is accepted. The emplace also turns away a file
// passed twice, so it is stored and told once. An empty refusal in to_tell_ makes finish() ask for
// the reason.
void RefusalReport::left(const FolderEntry& file) {
  const std::uint64_t key = key_of(file);
  const auto found = known_.find(key);
  if (found == known_.end() || !now_.emplace(key, found->second).second) return;
  left_.push_back(key);
  if (!found->second.told) to_tell_.emplace_back(file, std::nullopt);
}

void RefusalReport::left(const FolderEntry& file, const Refusal& refusal) {
  const std::uint64_t key = key_of(file);
  const auto found = known_.find(key);
  // Told is carried over from the last pass, while name_taken follows the present refusal.
  Kept kept{found != known_.end() && found->second.told, refusal.kind == Refusal::Kind::name_taken};
  if (!now_.emplace(key, kept).second) return;
  left_.push_back(key);
  if (!kept.told) to_tell_.emplace_back(file, refusal);
}

// `refusal` must hold a value, and left() has already put the file in now_.
void RefusalReport::tell(const FolderEntry& file, const std::optional<Refusal>& refusal) {
  write_journal_line(journal_fd_, JournalPriority::warning, refusal_line(file, *refusal));
  ++lines_in_window_;
  now_[key_of(file)].told = true;
}

void RefusalReport::finish() {
  std::size_t untold = 0;
  const std::filesystem::path* folder = nullptr;
  // With 98 lines already in the window and five files to tell, two get a line and three are
  // counted for the summary. Once a summary is out, further files stay untold, and a later pass
  // takes them up in a new window.
  for (auto& [file, refusal] : to_tell_) {
    if (lines_in_window_ < kRefusalLinesPerMinute) {
      // Known from an earlier move but not yet told: why is asked again.
      if (!refusal) refusal = why_not_taken_in(file, path_.parent_path(), std::chrono::seconds(0));
      if (refusal) tell(file, refusal);
    } else if (!summary_in_window_) {
      ++untold;
      folder = file.folder.get();
      now_[key_of(file)].told = true;
    }
  }
  // Comparing sizes is enough to notice a changed set of files: a key that is new in this pass is
  // untold and so stands in to_tell_.
  const bool changed = untold > 0 || !to_tell_.empty() || now_.size() != known_.size() ||
                       lines_in_window_ != lines_at_start_;
  if (untold > 0) {
    write_journal_line(journal_fd_, JournalPriority::warning,
                       "cuedeck: \u2026 and " + grouped(untold) + " more files left in " + folder->string() +
                           " (at most " + std::to_string(kRefusalLinesPerMinute) +
                           " are named a minute; each stays where it is until removed)");
    // Set only after the loop, since the loop counts files for the summary while this is false.
    summary_in_window_ = true;
  }
  // A pass that only found what the last one did costs no write.
  if (changed) write_memory();
}

void RefusalReport::write_memory() const {
  if (!usable_) return;
  if (left_.empty()) {
    if (!known_.empty()) ::unlink(path_.c_str());
    return;
  }
  std::string text = std::string(kMemoryVersion) + "\nrun " + run_ + "\nwindow " + std::to_string(window_start_ns_) +
                     " " + std::to_string(lines_in_window_) + " " + (summary_in_window_ ? "1" : "0") + "\n";
  // Past the limit the files that came last are not kept: they are looked
  // at again, and told again within the minute's bound.
  const std::size_t room = (kLargestReportMemory - text.size()) / sizeof(std::uint64_t);
  // `room` is rounded down to whole values, so the file stays within the size read_small_file()
  // accepts. A 50-byte header leaves room for 131,065 files.
  for (std::size_t i = 0; i < left_.size() && i < room; ++i) {
    const Kept& kept = now_.at(left_[i]);
    const std::uint64_t value = left_[i] | (kept.told ? kToldBit : 0) | (kept.name_taken ? kNameTakenBit : 0);
    text.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  // Next to the old memory, so the rename stays within one file system. A leftover from an
  // interrupted write goes first, as O_EXCL fails on an existing name.
  const std::filesystem::path fresh = path_.parent_path() / kNewMemoryName;
  ::unlink(fresh.c_str());
  UniqueFd fd(::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return;
  const bool written = write_all(fd.get(), text);
  fd.reset();
  // A partly written file never replaces the old memory; it is removed instead.
  if (!written || ::rename(fresh.c_str(), path_.c_str()) != 0) ::unlink(fresh.c_str());
}

LeftForGood LeftForGood::read(const std::filesystem::path& destination) {
  LeftForGood left;
  struct stat info {};
  if (::stat(destination.c_str(), &info) != 0 || is_shared_folder(info)) return left;
  // The expected owner is the folder's, not the caller's, so a reader running as another user can
  // still use the memory.
  const std::string text = read_small_file(destination / kMemoryName, info.st_uid);
  std::string_view rest(text);
  // Whichever run wrote it: a file is known by its name, inode and change
  // time, so one left then and unchanged since is left still.
  if (!rest.starts_with(std::string(kMemoryVersion) + "\nrun ")) return left;
  // Skips the version, run and window lines.
  for (int line = 0; line < 3; ++line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return left;
    rest.remove_prefix(end + 1);
  }
  if (rest.size() % sizeof(std::uint64_t) != 0) return left;
  left.keys_.reserve(rest.size() / sizeof(std::uint64_t));
  for (std::size_t at = 0; at < rest.size(); at += sizeof(std::uint64_t)) {
    std::uint64_t value = 0;
    std::memcpy(&value, rest.data() + at, sizeof value);
    if ((value & kNameTakenBit) == 0) left.keys_.push_back(value & ~std::uint64_t{3});
  }
  // The values are stored in listing order, but contains() searches by halves and needs them
  // sorted.
  std::sort(left.keys_.begin(), left.keys_.end());
  return left;
}

bool LeftForGood::contains(const FolderEntry& file) const {
  return std::binary_search(keys_.begin(), keys_.end(), key_of(file));
}

// This clock also counts time spent suspended and starts again at boot.
std::int64_t report_clock_ns() { return clock_ns(CLOCK_BOOTTIME); }

// If the parent's stat file cannot be read, the result is the pid and a dash with no start time.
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
  // The last parenthesis, since the name itself may contain one.
  const std::size_t close = rest.rfind(')');
  std::string start;
  if (close != std::string_view::npos) {
    rest.remove_prefix(close + 1);
    for (int number = 3; number <= 22 && !rest.empty(); ++number) {
      // find functions return npos when nothing is found; the minimum turns that into the
      // remaining length, which remove_prefix needs.
      rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
      const std::size_t end = std::min(rest.size(), rest.find(' '));
      if (number == 22) start = std::string(rest.substr(0, end));
      rest.remove_prefix(end);
    }
  }
  return std::to_string(parent) + "-" + start;
}

}  // namespace cuedeck::dos
