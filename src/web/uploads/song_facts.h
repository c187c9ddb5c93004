// What a song's file tells of it beyond its name: the title and artist of
// its tags and its length. Read with bounded reads, so a hostile file
// costs a few kilobytes whatever it claims; the queue's songs that did
// not come through the page are read once each, kept by file identity,
// size and modification time.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "base/id3_tags.h"

namespace cuedeck::web {

struct SongFacts {
  TagNames names;
  std::optional<double> seconds;  // when the MPEG check could tell
};

// A title or artist longer than this is cut here: the page shows it on one
// line, and the guest book keeps it.
inline constexpr std::size_t kMostNameCharacters = 200;

// The names of the open file's ID3v2 tag, else of its ID3v1 tag, each at
// most kMostNameCharacters characters.
TagNames read_tag_names(int fd);

// Names and length of the song at `path`; nullopt when it is no regular
// file that can be opened.
std::optional<SongFacts> read_song_facts(const std::filesystem::path& path);

// Songs read before, each known by what changes when it does. Used by
// one thread at a time (the server's queue listing).
class SongFactsCache {
 public:
  static constexpr std::size_t kMostSongs = 4096;

  // The song's facts when known, or read when `reads_left` allows (each
  // read takes one); nullopt otherwise.
  std::optional<SongFacts> facts_of(const std::filesystem::path& path, int& reads_left);

 private:
  struct Stamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0;
    auto operator<=>(const Stamp&) const = default;
  };
  std::map<Stamp, SongFacts> songs_;
};

}  // namespace cuedeck::web
