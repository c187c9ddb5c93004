// The scan walks the folders with lstat, never following a link; the
// watch polls the inotify descriptor and the wake eventfd.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <set>

#include "base/journal.h"
#include "web/library/library_facts.h"
#include "web/library/library_shelf.h"

namespace cuedeck::web {
namespace {

namespace fs = std::filesystem;

// Songs written in one transaction during a scan.
constexpr int kSongsPerTransaction = 500;
// After an event, a moment for a copy under way to come to its end.
constexpr int kSettleMs = 1000;
// IN_CLOSE_WRITE tells that a file is written to its end, where IN_MODIFY would report each write
// of a long copy. A new folder is never closed after writing, so IN_CREATE is needed for it.
constexpr std::uint32_t kWatched =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_ATTRIB;

// A folder gives no stamp but sets is_folder; a link gives neither. When lstat fails is_folder is
// left untouched, so the caller has to set it to false first.
std::optional<FileStamp> stamp_of(const fs::path& path, bool* is_folder) {
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  *is_folder = S_ISDIR(info.st_mode);
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
}

// Every regular file under the folders, with its stamp; folders too.
void walk(const fs::path& folder, std::map<std::string, FileStamp>& files, std::vector<fs::path>& folders) {
  std::error_code error;
  // The iterator yields only what lies inside the folder, so the folder itself is added here to be
  // watched too.
  folders.push_back(folder);
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with('.')) {
      // Skipping the entry alone would not do: the iterator would still go down into a hidden
      // folder at its next step.
      if (it->is_directory(error)) it.disable_recursion_pending();
      continue;
    }
    bool is_folder = false;
    if (const auto stamp = stamp_of(it->path(), &is_folder)) files.emplace(it->path().string(), *stamp);
    if (is_folder) folders.push_back(it->path());
  }
}

}  // namespace

// Both descriptors are non-blocking. drain_events() relies on it, as its last read must fail on an
// empty queue instead of waiting.
LibraryShelf::LibraryShelf(std::vector<fs::path> folders, std::unique_ptr<LibraryIndex> index,
                           std::chrono::seconds period)
    : folders_(std::move(folders)),
      index_(std::move(index)),
      period_(period),
      inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// The wake is never read, so it stays readable and either poll in watch() sees it. A scan under
// way is finished before the join returns.
LibraryShelf::~LibraryShelf() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
}

void LibraryShelf::start() {
  thread_ = std::thread([this] {
    const ScanCount count = rescan();
    write_journal_line(STDERR_FILENO, JournalPriority::info, "cuedeck-web: the library holds " + std::to_string(count.read + count.kept) + " songs (" +
                                 std::to_string(count.read) + " read, " + std::to_string(count.removed) +
                                 " gone since the last start)");
    watch();
  });
}

// Songs are read from disk outside with_index(), so searches can go on between the short turns
// that write them.
ScanCount LibraryShelf::rescan() {
  std::lock_guard scanning(scanning_);
  std::map<std::string, FileStamp> files;
  std::vector<fs::path> folders;
  for (const auto& folder : folders_) walk(folder, files, folders);
  if (inotify_.valid()) {
    // Watching a folder again only renews its watch, so each scan may repeat this, and new folders
    // get theirs.
    for (const auto& folder : folders) ::inotify_add_watch(inotify_.get(), folder.c_str(), kWatched);
  }
  auto known = with_index([](LibraryIndex& index) { return index.stamps(); });
  ScanCount count;
  std::vector<LibrarySong> read;
  // With 1200 new songs this runs three times, for 500, 500 and the last 200.
  auto write_out = [&] {
    with_index([&](LibraryIndex& index) {
      index.begin();
      for (const auto& song : read) index.put(song);
      index.commit();
    });
    read.clear();
  };
  for (const auto& [path, stamp] : files) {
    const auto before = known.find(path);
    const bool same = before != known.end() && before->second == stamp;
    if (before != known.end()) known.erase(before);
    if (same) {
      ++count.kept;
      continue;
    }
    if (auto song = read_library_song(path)) {
      read.push_back(std::move(*song));
      ++count.read;
    }
    if (static_cast<int>(read.size()) >= kSongsPerTransaction) write_out();
  }
  write_out();
  // What is left was indexed once and is gone, or no song any more.
  with_index([&](LibraryIndex& index) {
    index.begin();
    for (const auto& [path, stamp] : known) index.remove(path);
    index.commit();
  });
  count.removed = static_cast<int>(known.size());
  ready_ = true;
  return count;
}

// The events are thrown away unread, since a rescan looks at everything anyway; only whether there
// were some matters.
bool LibraryShelf::drain_events() {
  alignas(inotify_event) char buffer[16 * 1024];
  bool any = false;
  while (::read(inotify_.get(), buffer, sizeof buffer) > 0) any = true;
  return any;
}

void LibraryShelf::watch() {
  auto next_scan = std::chrono::steady_clock::now() + period_;
  for (;;) {
    pollfd watched[2] = {{wake_.get(), POLLIN, 0}, {inotify_.get(), POLLIN, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next_scan - std::chrono::steady_clock::now());
    // A scan overdue gives a negative time, which poll would take as waiting forever, hence the
    // zero. Without inotify only the wake is polled and the period alone brings scans.
    const int ready = ::poll(watched, inotify_.valid() ? 2 : 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready > 0 && (watched[0].revents & POLLIN)) return;
    bool changed = ready == 0;  // the period is up
    if (ready > 0 && (watched[1].revents & POLLIN) && drain_events()) {
      // Let a burst of events settle, then look once.
      pollfd wake{wake_.get(), POLLIN, 0};
      // Only the wake is polled here, so further events do not cut the pause short but closing the
      // shelf does.
      if (::poll(&wake, 1, kSettleMs) > 0) return;
      // Events from the pause are covered by the scan that follows; left in the queue they would
      // set off another.
      drain_events();
      changed = true;
    }
    // Reached when poll was interrupted, for example; the time left is then worked out anew.
    if (!changed) continue;
    rescan();
    next_scan = std::chrono::steady_clock::now() + period_;
  }
}

}  // namespace cuedeck::web
