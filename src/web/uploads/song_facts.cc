// Song facts with pread and fstat: the tag's few reads, the last 128
// bytes for ID3v1, and the MPEG check for the length.
#include "web/uploads/song_facts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/read_at.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "web/uploads/mpeg_check.h"

namespace cuedeck::web {
namespace {


// The first kMostNameCharacters characters of a valid UTF-8 text.
std::string cut(std::string text) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < kMostNameCharacters && pos < text.size(); ++count) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    pos += length == 0 ? 1 : length;
  }
  text.resize(pos);
  return text;
}

TagNames names_of_file(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const ReadBytes read = reader_of(fd);
  const TagNames v2 = read_id3v2_names(read);
  if (!v2.title.empty() && !v2.artist.empty()) return v2;
  const TagNames v1 =
      size >= kId3v1TagBytes ? read_id3v1_names(read(size - kId3v1TagBytes, kId3v1TagBytes)) : TagNames{};
  return prefer_names(v2, v1);
}

}  // namespace

TagNames read_tag_names(int fd) {
  TagNames names = names_of_file(fd);
  return TagNames{cut(std::move(names.title)), cut(std::move(names.artist))};
}

std::optional<SongFacts> read_song_facts(const std::filesystem::path& path) {
  // Non-blocking: a FIFO named like a song must not hold the listing.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  SongFacts facts;
  facts.names = read_tag_names(fd.get());
  check_mpeg_audio(fd.get(), &facts.seconds);
  return facts;
}

std::optional<SongFacts> SongFactsCache::facts_of(const std::filesystem::path& path, int& reads_left) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const Stamp stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                    static_cast<std::uint64_t>(info.st_size),
                    static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
  if (const auto found = songs_.find(stamp); found != songs_.end()) return found->second;
  if (reads_left <= 0) return std::nullopt;
  --reads_left;
  auto facts = read_song_facts(path);
  if (!facts) return std::nullopt;
  // Songs come and go; past the bound the memory starts afresh, and the
  // reads it costs to fill again are bounded per listing.
  if (songs_.size() >= kMostSongs) songs_.clear();
  songs_.emplace(stamp, *facts);
  return facts;
}

}  // namespace cuedeck::web
