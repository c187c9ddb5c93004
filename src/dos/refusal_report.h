// The operator's lines for the files a move leaves for good (unreadable,
// no song, a link, a name taken), and the memory that says each of them
// once per run of the service rather than on every move: an intake runs
// once per song and every 1.25 s idle, and a flood of junk must neither
// flood the journal nor cost a fresh look at every file on every pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/file_operations.h"
#include "dos/folder_listing.h"

namespace cuedeck::dos {

// "cuedeck: PATH (owner NAME, mode 0600) stays where it is: REASON; WHAT TO DO".
std::string refusal_line(const FolderEntry& file, const Refusal& refusal);

// At most this many files are told one by one in a minute; the rest of
// that minute's go into one line, "cuedeck: … and 99,000 more files left
// in FOLDER".
inline constexpr int kRefusalLinesPerMinute = 100;

// The memory is never larger than this, so that it is always read.
inline constexpr std::size_t kLargestReportMemory = std::size_t{1} << 20;

// One move's report. The files already told in this run of the service,
// and the minute's count of lines, are kept in a hidden file of the folder
// the moves go to (`.cuedeck-reported`); a later run tells afresh. Only in
// a folder that no one else may write, where nobody can forge it: in any
// other, every move tells again (still at most kRefusalLinesPerMinute
// lines). Each file is kept as a 64-bit digest of its name, inode and
// change time, so the memory's size does not depend on the names; past
// the size limit the files beyond it are not kept. Best effort: a memory
// that cannot be read or written only costs repeated lines.
class RefusalReport {
 public:
  RefusalReport(const std::filesystem::path& destination, std::string run, int journal_fd,
                std::int64_t now_ns);

  // Left for good by an earlier move of this run and unchanged since: a
  // move need not look at it again (a name taken may free, so it is
  // always looked at).
  bool known_left(const FolderEntry& file) const;
  // A file this move leaves (known_left or looked at now, with why).
  void left(const FolderEntry& file);
  void left(const FolderEntry& file, const Refusal& refusal);
  // Tells what is to be told and keeps the memory.
  void finish();

 private:
  struct Kept {
    bool told = false;
    bool name_taken = false;
  };
  void tell(const FolderEntry& file, const std::optional<Refusal>& refusal);
  void read_memory();
  void write_memory() const;

  std::filesystem::path path_;
  std::string run_;
  int journal_fd_;
  std::int64_t now_ns_;
  bool usable_ = false;
  std::unordered_map<std::uint64_t, Kept> known_;
  std::int64_t window_start_ns_ = 0;
  int lines_in_window_ = 0;
  bool summary_in_window_ = false;
  int lines_at_start_ = 0;
  // This move's files left, in listing order, and what is known of them.
  std::vector<std::uint64_t> left_;
  std::unordered_map<std::uint64_t, Kept> now_;
  std::vector<std::pair<FolderEntry, std::optional<Refusal>>> to_tell_;
};

// The files the moves into `destination` left for good at their last
// pass, as the memory of the report keeps them, for a reader beside the
// service (the guest page) that must not show them as songs to come: the
// move's own verdicts, not a second copy of its rules. A name taken may
// free, so such a file is not among them. Only a memory in a folder no one
// else may write, owned by the folder's owner, is believed; else none is
// known. One read of at most kLargestReportMemory bytes.
class LeftForGood {
 public:
  static LeftForGood read(const std::filesystem::path& destination);
  bool contains(const FolderEntry& file) const;
  bool empty() const { return keys_.empty(); }

 private:
  std::vector<std::uint64_t> keys_;  // sorted
};

// Who runs the moves: the service process (the interpreter's parent) and
// its start time, so that a restart, even under the same pid, reports anew.
std::string service_run();

// The clock the minutes are counted by: the time since boot, which no one
// sets back.
std::int64_t report_clock_ns();

}  // namespace cuedeck::dos
