// The host's music library as guests search it: one SQLite database (in
// the page's state folder, or in memory without one) of every song file
// in the library folders, with its tags, length and where its cover is,
// and an FTS5 index of title, artist, album and file name for search by
// any words and the start of the last one, as a guest types. Each file is
// known by its path and stamped with its size, modification time and
// inode, so a rescan reads again only what changed. Used by one thread at
// a time: the library's own (LibraryShelf) holds the lock around it.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cuedeck::web {

struct FileStamp {
  std::uint64_t size = 0, inode = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Where an embedded cover lies in its song's file (an MP3's), or that the
// index holds it (read by the converter from another format).
struct CoverPlace {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
  std::string mime;  // image/jpeg or image/png
  bool in_index = false;
};

struct LibrarySong {
  std::int64_t id = 0;
  std::string path;  // absolute
  FileStamp stamp;
  std::string format;  // as format_name() gives it
  std::string title, artist, album;
  std::optional<double> seconds;
  std::optional<CoverPlace> cover;
  std::string cover_bytes;  // when the cover is kept in the index: given to put(), not read back
  std::int64_t last_played = 0;  // seconds since the epoch, 0 never
};

class LibraryIndex {
 public:
  // ":memory:" for none; nullptr with `error` when it cannot be opened.
  static std::unique_ptr<LibraryIndex> open(const std::string& file, std::string* error);
  LibraryIndex(const LibraryIndex&) = delete;
  LibraryIndex& operator=(const LibraryIndex&) = delete;
  ~LibraryIndex();

  // Every file indexed, by path, with its stamp.
  std::map<std::string, FileStamp> stamps();
  // Adds or replaces the song at its path.
  void put(const LibrarySong& song);
  void remove(const std::string& path);
  // Puts and removes in one transaction: a first index of many songs.
  void begin();
  void commit();

  // Songs whose title, artist, album or file name hold every word, the
  // last as a prefix; at most `limit`, best first.
  std::vector<LibrarySong> search(const std::string& words, int limit);
  std::optional<LibrarySong> song(std::int64_t id);
  // The cover the index holds for the song; empty when none.
  std::string stored_cover(std::int64_t id);
  // The songs played longest ago (never played first), ties shuffled.
  std::optional<LibrarySong> least_recently_played();
  void mark_played(std::int64_t id, std::int64_t when);
  std::int64_t count();

 private:
  explicit LibraryIndex(sqlite3* db) : db_(db) {}
  void run(const char* sql);
  sqlite3* db_;
};

// The FTS5 query of a guest's words: each word quoted, the last one a
// prefix; empty when no word is left.
std::string fts_query(const std::string& words);

}  // namespace cuedeck::web
