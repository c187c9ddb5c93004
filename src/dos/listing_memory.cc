// The memory is a small text file:
//   cuedeck-listing 1
//   folder FOLDER_CHANGE_NS
//   INODE CHANGE_NS MODIFIED_NS ARRIVAL_NS|- LENGTH:HOST_NAME
//   ...
//   end COUNT
// The name goes last and by length, since a host name may hold any byte
// but "/" and NUL; the closing count shows that the file is whole.
#include "dos/listing_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <ctime>
#include <functional>

#include "base/unique_fd.h"
#include "base/write_all.h"
#include "dos/folder_listing.h"

namespace cuedeck::dos {
namespace {

constexpr std::string_view kHeader = "cuedeck-listing 1\n";
constexpr char kNewMemoryName[] = ".cuedeck-listing.new";
// A memory larger than this is no memory of ours.
constexpr off_t kLargestMemory = 64 << 20;
// A half-written new memory this old was left by a writer that was killed.
constexpr time_t kAbandonedAfterSeconds = 60;

// Reads the text field by field; any surprise stops it for good.
class Reader {
 public:
  explicit Reader(std::string_view text) : rest_(text) {}

  bool ok() const { return ok_; }
  bool at_end() const { return rest_.empty(); }

  bool literal(std::string_view expected) {
    if (!take_if(expected)) ok_ = false;
    return ok_;
  }

  template <typename Number>
  Number number(char after) {
    Number value{};
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
    if (!ok_ || error != std::errc() || end == rest_.data() + rest_.size() || *end != after) {
      ok_ = false;
      return value;
    }
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()) + 1);
    return value;
  }

  // Takes `prefix` when the text goes on with it; never spoils the reader.
  bool take_if(std::string_view prefix) {
    if (!ok_ || !rest_.starts_with(prefix)) return false;
    rest_.remove_prefix(prefix.size());
    return true;
  }

  std::string_view bytes(std::size_t length, char after) {
    if (!ok_ || rest_.size() <= length || rest_[length] != after) {
      ok_ = false;
      return {};
    }
    const std::string_view taken = rest_.substr(0, length);
    rest_.remove_prefix(length + 1);
    return taken;
  }

 private:
  std::string_view rest_;
  bool ok_ = true;
};

// A memory is believed only when the lister wrote it: in a folder others
// may write, anyone could leave a file of that name with made-up names,
// arrivals and folder times. Ours alone: a regular file of our own user,
// of one link, that nobody else may write.
bool is_our_own_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_nlink == 1 &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The whole file, in a buffer not cleared first: a long queue's memory is
// close to a megabyte.
bool read_whole(int fd, std::unique_ptr<char[]>& text, std::size_t& size) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !is_our_own_file(info) || info.st_size > kLargestMemory) return false;
  size = static_cast<std::size_t>(info.st_size);
  text = std::make_unique_for_overwrite<char[]>(size);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, text.get() + done, size - done);
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  return true;
}

template <typename Number>
void append_number(std::string& text, Number value, char after) {
  char digits[24];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, end);
  text.push_back(after);
}

// A new memory left behind by a killed writer would stop every later one.
void clear_abandoned_new_memory(int folder_fd) {
  struct stat info;
  if (::fstatat(folder_fd, kNewMemoryName, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (::time(nullptr) - info.st_mtim.tv_sec > kAbandonedAfterSeconds) {
    ::unlinkat(folder_fd, kNewMemoryName, 0);
  }
}

}  // namespace

ListingMemory ListingMemory::decode(std::string_view text) {
  auto copy = std::make_unique_for_overwrite<char[]>(text.size());
  std::copy(text.begin(), text.end(), copy.get());
  return decode(std::move(copy), text.size());
}

ListingMemory ListingMemory::decode(std::unique_ptr<char[]> text, std::size_t size) {
  ListingMemory memory;
  memory.text_ = std::move(text);
  const std::string_view whole(memory.text_.get(), size);
  Reader reader(whole);
  std::vector<RememberedFile> files;
  // A record a line: growing the vector instead would touch twice the memory.
  files.reserve(static_cast<std::size_t>(std::count(whole.begin(), whole.end(), '\n')));
  if (!reader.literal(kHeader) || !reader.literal("folder ")) return {};
  memory.folder_change_ns_ = reader.number<std::int64_t>('\n');
  while (reader.ok() && !reader.take_if("end ")) {
    RememberedFile file;
    file.inode = reader.number<std::uint64_t>(' ');
    file.change_ns = reader.number<std::int64_t>(' ');
    file.modified_ns = reader.number<std::int64_t>(' ');
    file.arrival_known = !reader.take_if("- ");
    if (file.arrival_known) file.arrival_ns = reader.number<std::int64_t>(' ');
    const auto length = reader.number<std::size_t>(':');
    file.host_name = reader.bytes(length, '\n');
    // A name that leads elsewhere when joined into a path ("..", "a/b"), or
    // one the listing hides, spoils the whole memory.
    if (!reader.ok() || !is_plain_host_name(file.host_name) || is_hidden_host_name(file.host_name)) return {};
    files.push_back(file);
  }
  if (reader.number<std::size_t>('\n') != files.size() || !reader.ok() || !reader.at_end()) return {};
  memory.files_ = std::move(files);
  if (!memory.build_index()) return {};
  return memory;
}

// False when a name comes twice: a folder has each name once.
bool ListingMemory::build_index() {
  std::size_t size = 16;
  while (size < files_.size() * 2) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < files_.size(); ++i) {
    std::size_t slot = std::hash<std::string_view>()(files_[i].host_name) & (size - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (size - 1)) {
      if (files_[slots_[slot] - 1].host_name == files_[i].host_name) return false;
    }
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
  return true;
}

std::string ListingMemory::encode(const std::vector<RememberedFile>& files,
                                  std::int64_t folder_change_ns) {
  std::string text(kHeader);
  text.append("folder ");
  append_number(text, folder_change_ns, '\n');
  text.reserve(files.size() * 64);
  for (const RememberedFile& file : files) {
    append_number(text, file.inode, ' ');
    append_number(text, file.change_ns, ' ');
    append_number(text, file.modified_ns, ' ');
    if (file.arrival_known) {
      append_number(text, file.arrival_ns, ' ');
    } else {
      text.append("- ");
    }
    append_number(text, file.host_name.size(), ':');
    text.append(file.host_name).push_back('\n');
  }
  text.append("end ");
  append_number(text, files.size(), '\n');
  return text;
}

const RememberedFile* ListingMemory::find(std::string_view host_name) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = std::hash<std::string_view>()(host_name) & mask; slots_[slot] != 0;
       slot = (slot + 1) & mask) {
    const RememberedFile& file = files_[slots_[slot] - 1];
    if (file.host_name == host_name) return &file;
  }
  return nullptr;
}

ListingMemory read_listing_memory(int folder_fd) {
  // Without waiting: a pipe planted under the name would hold the reader.
  const UniqueFd fd(::openat(folder_fd, kListingMemoryName,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  std::unique_ptr<char[]> text;
  std::size_t size = 0;
  if (!fd.valid() || !read_whole(fd.get(), text, size)) return {};
  return ListingMemory::decode(std::move(text), size);
}

namespace {

// Rewrites the memory in place, which leaves the folder's own times as
// they are. Only a file of ours alone: a hard link planted under the
// name would have us write over another file. A reader that comes upon
// it half-written finds no whole memory and lists afresh.
bool rewrite_in_place(int folder_fd, const std::string& text) {
  const UniqueFd fd(::openat(folder_fd, kListingMemoryName,
                             O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !is_our_own_file(info)) return false;
  // Another writer at work: this listing's records can wait.
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return true;
  if (::ftruncate(fd.get(), 0) == 0) write_all(fd.get(), text);
  return true;
}

}  // namespace

void write_listing_memory(int folder_fd, const std::vector<RememberedFile>& files,
                          std::int64_t folder_change_ns) {
  if (rewrite_in_place(folder_fd, ListingMemory::encode(files, folder_change_ns))) return;
  // A new memory changes the folder, so it holds no folder time yet.
  // O_EXCL: a second writer at the same moment leaves this one to it.
  UniqueFd fd(::openat(folder_fd, kNewMemoryName,
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    if (errno == EEXIST) clear_abandoned_new_memory(folder_fd);
    return;
  }
  const bool written = write_all(fd.get(), ListingMemory::encode(files, 0));
  fd.reset();
  if (!written || ::renameat(folder_fd, kNewMemoryName, folder_fd, kListingMemoryName) != 0) {
    ::unlinkat(folder_fd, kNewMemoryName, 0);
  }
}

void forget_listing_memory(int folder_fd) { ::unlinkat(folder_fd, kListingMemoryName, 0); }

}  // namespace cuedeck::dos
