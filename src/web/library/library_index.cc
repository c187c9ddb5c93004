// The library's database: a table of songs, an external-content FTS5
// table over it kept by triggers, and prepared statements.
#include "web/library/library_index.h"

#include <memory>
#include <stdexcept>

namespace cuedeck::web {
namespace {

// Stores songs in SQLite and finds them by words, by id or by how long ago they were played. A
// song goes in through put, where the triggers copy its text into the FTS5 table; that table keeps
// no text of its own, so removing an entry means handing it the old values. Searches turn the
// typed words into an FTS5 query, and rows come back through one column list and one reader,
// song_of. The methods share a single connection, and their statements live only as long as the
// call.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode=WAL;
PRAGMA synchronous=NORMAL;
CREATE TABLE IF NOT EXISTS songs(
  id INTEGER PRIMARY KEY, path TEXT UNIQUE NOT NULL, size INTEGER, inode INTEGER, mtime INTEGER,
  format TEXT, title TEXT, artist TEXT, album TEXT, name TEXT, seconds REAL,
  cover_offset INTEGER, cover_length INTEGER, cover_mime TEXT, cover BLOB,
  last_played INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS songs_by_play ON songs(last_played);
CREATE VIRTUAL TABLE IF NOT EXISTS songs_fts USING fts5(title, artist, album, name,
  content='songs', content_rowid='id', tokenize='unicode61 remove_diacritics 2', prefix='1 2 3');
CREATE TRIGGER IF NOT EXISTS songs_ai AFTER INSERT ON songs BEGIN
  INSERT INTO songs_fts(rowid, title, artist, album, name) VALUES (new.id, new.title, new.artist, new.album, new.name);
END;
CREATE TRIGGER IF NOT EXISTS songs_ad AFTER DELETE ON songs BEGIN
  INSERT INTO songs_fts(songs_fts, rowid, title, artist, album, name)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.name);
END;
CREATE TRIGGER IF NOT EXISTS songs_au AFTER UPDATE OF title, artist, album, name ON songs BEGIN
  INSERT INTO songs_fts(songs_fts, rowid, title, artist, album, name)
    VALUES ('delete', old.id, old.title, old.artist, old.album, old.name);
  INSERT INTO songs_fts(rowid, title, artist, album, name) VALUES (new.id, new.title, new.artist, new.album, new.name);
END;
)sql";

// song_of reads these by position, counting from 0, so the order here and the numbers there must
// change together. A query using the list must name the songs table "s". The last column, 14,
// tells whether a cover is stored without fetching its bytes.
constexpr const char* kColumns =
    "s.id, s.path, s.size, s.inode, s.mtime, s.format, s.title, s.artist, s.album, s.seconds, "
    "s.cover_offset, s.cover_length, s.cover_mime, s.last_played, s.cover IS NOT NULL";

// The most words of a search, and bytes of one word.
constexpr std::size_t kMostWords = 8;
constexpr std::size_t kMostWordBytes = 64;

// Owns one prepared statement for the length of a scope. Parameters count from 1 and columns from
// 0, and columns may be read only after step has returned true. The bind calls return the
// statement itself so that they can be chained.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    // A failed prepare leaves the pointer null, so the throw leaks nothing although the destructor
    // does not run.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(std::string("library index: ") + sqlite3_errmsg(db));
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }
  Statement& bind(int at, std::int64_t value) {
    sqlite3_bind_int64(statement_, at, value);
    return *this;
  }
  Statement& bind(int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as the result of
    // searched_name can be bound.
    sqlite3_bind_text(statement_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // An unknown length is stored as NULL, which song_of tells apart from a length of 0.
  Statement& bind(int at, std::optional<double> value) {
    if (value) sqlite3_bind_double(statement_, at, *value);
    else sqlite3_bind_null(statement_, at);
    return *this;
  }
  Statement& blob(int at, const std::string& bytes) {
    sqlite3_bind_blob(statement_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  std::string blob_at(int at) {
    const void* bytes = sqlite3_column_blob(statement_, at);
    // SQLite gives a null pointer for NULL and for a blob of no bytes, and both become an empty
    // string.
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(sqlite3_column_bytes(statement_, at)))
                 : std::string();
  }
  // False stands for the end of the rows, for a statement that returns none, and for an error.
  bool step() { return sqlite3_step(statement_) == SQLITE_ROW; }
  std::int64_t integer(int at) { return sqlite3_column_int64(statement_, at); }
  std::string text(int at) {
    const auto* bytes = sqlite3_column_text(statement_, at);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes)) : std::string();
  }
  bool is_null(int at) { return sqlite3_column_type(statement_, at) == SQLITE_NULL; }
  double real(int at) { return sqlite3_column_double(statement_, at); }

 private:
  sqlite3_stmt* statement_ = nullptr;
};

LibrarySong song_of(Statement& row) {
  LibrarySong song;
  song.id = row.integer(0);
  song.path = row.text(1);
  song.stamp = {static_cast<std::uint64_t>(row.integer(2)), static_cast<std::uint64_t>(row.integer(3)), row.integer(4)};
  song.format = row.text(5);
  song.title = row.text(6);
  song.artist = row.text(7);
  song.album = row.text(8);
  if (!row.is_null(9)) song.seconds = row.real(9);
  // A NULL offset means the song has no cover. Otherwise column 14 decides whether its bytes lie
  // in the index or at that offset elsewhere.
  if (!row.is_null(10)) {
    song.cover = CoverPlace{static_cast<std::uint64_t>(row.integer(10)), static_cast<std::uint32_t>(row.integer(11)),
                            row.text(12), row.integer(14) != 0};
  }
  song.last_played = row.integer(13);
  return song;
}

// The file's name without its folder and extension, for search.
std::string searched_name(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// Bytes from 0x80 up count as part of a word, so letters that UTF-8 writes in several bytes are
// not torn apart.
bool is_word_byte(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }

}  // namespace

// Builds an FTS5 query in which the words must all occur and the last may be unfinished: AC/DC liv
// becomes "AC" "DC" "liv"*. The quotes make each word plain text, so a typed OR or NEAR is
// searched for and not obeyed. A quote mark is no word byte, so it cannot end up inside a word and
// close it early.
std::string fts_query(const std::string& words) {
  std::vector<std::string> found;
  std::string word;
  // The index runs one past the end, so a word that reaches the end of the text is still pushed.
  for (std::size_t i = 0; i <= words.size() && found.size() < kMostWords; ++i) {
    if (i < words.size() && is_word_byte(static_cast<unsigned char>(words[i]))) {
      // Bytes beyond the limit are dropped but the word goes on, so its tail does not start a
      // second word.
      if (word.size() < kMostWordBytes) word += words[i];
      continue;
    }
    if (!word.empty()) found.push_back(std::move(word));
    // A string that was moved from holds an unspecified value, so it is cleared before the next
    // word is gathered.
    word.clear();
  }
  std::string query;
  for (std::size_t i = 0; i < found.size(); ++i) {
    query += (i ? " \"" : "\"") + found[i] + "\"" + (i + 1 == found.size() ? "*" : "");
  }
  return query;
}

// On failure the result is null and the reason is written through `error`, which must therefore
// not be null.
std::unique_ptr<LibraryIndex> LibraryIndex::open(const std::string& file, std::string* error) {
  sqlite3* db = nullptr;
  // SQLITE_OPEN_NOMUTEX turns off the connection's own locking, so callers must keep two threads
  // from using one index at the same time.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    *error = "cannot open the library index " + file + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    // A failed open can still hand back a handle, which has to be closed after its message is
    // read; closing null does nothing.
    sqlite3_close(db);
    return nullptr;
  }
  // The index takes over the connection before the schema runs, so the early return below closes
  // it through the destructor.
  std::unique_ptr<LibraryIndex> index(new LibraryIndex(db));
  char* message = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
    *error = "cannot set up the library index " + file + ": " + (message ? message : "");
    sqlite3_free(message);
    return nullptr;
  }
  return index;
}

LibraryIndex::~LibraryIndex() { sqlite3_close(db_); }

void LibraryIndex::run(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
// Puts and removals between begin and commit form one transaction and are written together at the
// commit.
void LibraryIndex::begin() { run("BEGIN"); }
void LibraryIndex::commit() { run("COMMIT"); }

std::map<std::string, FileStamp> LibraryIndex::stamps() {
  std::map<std::string, FileStamp> all;
  Statement row(db_, "SELECT path, size, inode, mtime FROM songs");
  while (row.step()) {
    all.emplace(row.text(0), FileStamp{static_cast<std::uint64_t>(row.integer(1)),
                                       static_cast<std::uint64_t>(row.integer(2)), row.integer(3)});
  }
  return all;
}

// Inserts the song, or refreshes the row that already has its path. The update names neither id
// nor last_played, so a rescanned song keeps both. The numbered parameters serve the insert and
// the update alike, so each is bound once.
void LibraryIndex::put(const LibrarySong& song) {
  Statement put(db_,
                "INSERT INTO songs(path, size, inode, mtime, format, title, artist, album, name, seconds, cover_offset, "
                "cover_length, cover_mime, cover) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) "
                "ON CONFLICT(path) DO UPDATE SET size = ?2, inode = ?3, mtime = ?4, format = ?5, title = ?6, "
                "artist = ?7, album = ?8, name = ?9, seconds = ?10, cover_offset = ?11, cover_length = ?12, "
                "cover_mime = ?13, cover = ?14");
  put.bind(1, song.path).bind(2, static_cast<std::int64_t>(song.stamp.size));
  put.bind(3, static_cast<std::int64_t>(song.stamp.inode)).bind(4, song.stamp.modified_ns).bind(5, song.format);
  put.bind(6, song.title).bind(7, song.artist).bind(8, song.album).bind(9, searched_name(song.path));
  put.bind(10, song.seconds);
  // Parameters left unbound are NULL. A song without a cover thus clears the one stored before,
  // and a cover that is not in the index leaves the blob column empty.
  if (song.cover) {
    put.bind(11, static_cast<std::int64_t>(song.cover->offset)).bind(12, static_cast<std::int64_t>(song.cover->length));
    put.bind(13, song.cover->mime);
    if (song.cover->in_index) put.blob(14, song.cover_bytes);
  }
  put.step();
}

void LibraryIndex::remove(const std::string& path) {
  Statement gone(db_, "DELETE FROM songs WHERE path = ?1");
  gone.bind(1, path).step();
}

std::vector<LibrarySong> LibraryIndex::search(const std::string& words, int limit) {
  std::vector<LibrarySong> found;
  const std::string query = fts_query(words);
  // Words without a single word byte, such as "?!", find nothing and do not reach the database.
  if (query.empty()) return found;
  Statement rows(db_, std::string("SELECT ") + kColumns +
                          " FROM songs_fts JOIN songs s ON s.id = songs_fts.rowid WHERE songs_fts MATCH ?1 "
                          "ORDER BY rank LIMIT ?2");
  rows.bind(1, query).bind(2, static_cast<std::int64_t>(limit));
  while (rows.step()) found.push_back(song_of(rows));
  return found;
}

std::optional<LibrarySong> LibraryIndex::song(std::int64_t id) {
  Statement row(db_, std::string("SELECT ") + kColumns + " FROM songs s WHERE s.id = ?1");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return song_of(row);
}

std::string LibraryIndex::stored_cover(std::int64_t id) {
  Statement row(db_, "SELECT cover FROM songs WHERE id = ?1");
  row.bind(1, id);
  // An unknown id and a song with no stored cover both give an empty string.
  return row.step() ? row.blob_at(0) : std::string();
}

std::optional<LibrarySong> LibraryIndex::least_recently_played() {
  // A song starts with last_played 0, so it comes before those marked with a later time. With the
  // values 0, 0 and 500, one of the first two is drawn at random.
  Statement row(db_, std::string("SELECT ") + kColumns +
                         " FROM songs s WHERE s.last_played = (SELECT MIN(last_played) FROM songs) "
                         "ORDER BY random() LIMIT 1");
  if (!row.step()) return std::nullopt;
  return song_of(row);
}

void LibraryIndex::mark_played(std::int64_t id, std::int64_t when) {
  // last_played is not among the columns the update trigger watches, so marking a song leaves the
  // search table untouched.
  Statement played(db_, "UPDATE songs SET last_played = ?2 WHERE id = ?1");
  played.bind(1, id).bind(2, when).step();
}

std::int64_t LibraryIndex::count() {
  Statement row(db_, "SELECT COUNT(*) FROM songs");
  return row.step() ? row.integer(0) : 0;
}

}  // namespace cuedeck::web
