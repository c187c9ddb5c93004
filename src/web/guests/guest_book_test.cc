// The per-guest limit and what the book remembers of each guest.
#include "web/guests/guest_book.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "support/temp_drive.h"

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

// Checks the book through its public methods alone, first in memory, then through its saved text
// and its file, and last the StateFile and the PIN comparison it stands beside. Most book tests
// use made-up keys, as the book never looks at the songs themselves; the set of waiting songs is
// the caller's to keep. The two ids have the proper form of 32 lower-case hex digits, without
// which a saved book would not load again.
const GuestId kAnna = "0123456789abcdef0123456789abcdef";
const GuestId kBen = "fedcba9876543210fedcba9876543210";

// Reserves, then records the song as arrived, as an accepted upload does.
bool add_song(GuestBook& book, const GuestId& guest, SongKey song, std::set<SongKey>& waiting) {
  // The place is held until the song is recorded, then given back; from there on the song counts
  // through `waiting`, which the book does not fill itself. Without the insert below the limit
  // would never be reached.
  if (!book.reserve(guest, waiting)) return false;
  book.record(guest, song);
  book.release(guest);
  waiting.insert(song);
  return true;
}

TEST(GuestBook, AGuestHasAtMostTheLimitWaitingAndPlayedSongsFreeTheirPlace) {
  GuestBook book(3);
  std::set<SongKey> waiting;
  for (std::uint64_t inode = 1; inode <= 3; ++inode) EXPECT_TRUE(add_song(book, kAnna, {1, inode}, waiting));
  // Three songs wait and the limit is 3, so nothing is left although no upload is under way.
  EXPECT_FALSE(book.reserve(kAnna, waiting));
  // Other guests have their own places.
  EXPECT_TRUE(add_song(book, kBen, {1, 10}, waiting));
  // Anna's first song has played: it is no longer waiting.
  waiting.erase({1, 1});
  // Two of Anna's songs still wait (inodes 2 and 3), so a third place is free; this song takes it
  // and the next reserve fails.
  EXPECT_TRUE(add_song(book, kAnna, {1, 4}, waiting));
  EXPECT_FALSE(book.reserve(kAnna, waiting));
  // The played song still counts as hers: leaving `waiting` frees the place, but only
  // forget_songs_except takes the mark away.
  EXPECT_EQ(book.songs_of(kAnna), (std::set<SongKey>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
}

TEST(GuestBook, UploadsUnderWayCountAgainstTheLimit) {
  GuestBook book(2);
  // Nothing waits, so the refusal below can come from the uploads under way alone.
  const std::set<SongKey> none;
  EXPECT_TRUE(book.reserve(kAnna, none));
  EXPECT_TRUE(book.reserve(kAnna, none));
  EXPECT_FALSE(book.reserve(kAnna, none)) << "two uploads at once already fill the limit";
  book.release(kAnna);  // one was refused
  EXPECT_TRUE(book.reserve(kAnna, none));
}

TEST(GuestBook, ForgetsOnlySongsThatAListingAfterTheirArrivalDidNotFind) {
  GuestBook book(5);
  book.record(kAnna, {1, 1});
  book.record(kAnna, {1, 2});
  // Taken between the records, so the three songs cover the three cases: the first is older than
  // the listing and not in it, the second is in it, the third is missing from it but newer. Only
  // the first may go.
  const auto listed_at = Clock::now();
  // Arrived after the listing was made: the listing cannot know it yet.
  book.record(kAnna, {1, 3});
  book.forget_songs_except({{1, 2}}, listed_at);
  EXPECT_EQ(book.songs_of(kAnna), (std::set<SongKey>{{1, 2}, {1, 3}}));
}

TEST(GuestBook, ThePinIsRememberedPerGuest) {
  GuestBook book(3);
  EXPECT_FALSE(book.pin_accepted(kAnna));
  book.accept_pin(kAnna);
  EXPECT_TRUE(book.pin_accepted(kAnna));
  EXPECT_FALSE(book.pin_accepted(kBen));
}

TEST(GuestBook, IdsAreRandomAndCheckedForForm) {
  const GuestId a = GuestBook::new_guest_id(), b = GuestBook::new_guest_id();
  EXPECT_NE(a, b);
  EXPECT_TRUE(GuestBook::is_guest_id(a));
  // Among them a text too short, upper-case digits, a 'g' in the last place and one digit too
  // many.
  for (const char* bad : {"", "0123", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdeg",
                          "0123456789abcdef0123456789abcdef0", "../../../../../../../../etc/passw"}) {
    EXPECT_FALSE(GuestBook::is_guest_id(bad)) << bad;
  }
}

TEST(GuestBook, KeepsBoundedManyGuestsButNeverOneWithSongs) {
  GuestBook book(3);
  book.record(kAnna, {1, 1});
  // 4106 new guests against a bound of 4096, so some must be forgotten. Anna was seen before all
  // of them and would go first if her song did not hold her.
  for (std::size_t i = 0; i < GuestBook::kMaxGuests + 10; ++i) book.accept_pin(GuestBook::new_guest_id());
  EXPECT_EQ(book.songs_of(kAnna).size(), 1u);
}

TEST(GuestBook, NotesNicknamesAndPlayedNames) {
  GuestBook book(3);
  // The guest field is left empty on purpose: record has to fill it in.
  const SongNote note{"", "\xd0\xa7\xd1\x82\xd0\xbe-\xd1\x82\xd0\xbe", {"Title", "Artist"}, 181.5};
  book.record(kAnna, {1, 1}, note);
  auto noted = book.note_of({1, 1});
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->guest, kAnna) << "the note names who added it";
  EXPECT_EQ(noted->names.title, "Title");
  EXPECT_EQ(book.note_of({1, 2}), std::nullopt);

  EXPECT_EQ(book.nickname_of(kAnna), std::nullopt);
  book.set_nickname(kAnna, "Anna");
  EXPECT_EQ(book.nickname_of(kAnna), "Anna");
  book.set_nickname(kAnna, "");
  EXPECT_EQ(book.nickname_of(kAnna), std::nullopt) << "empty clears it";

  // Once played, a song is known by its name only.
  book.remember_played("SONG.MP3", *noted);
  // An empty listing made now finds none of the songs recorded so far, so the mark and its note
  // both go; the played name is kept apart and stays.
  book.forget_songs_except({}, Clock::now());
  EXPECT_EQ(book.note_of({1, 1}), std::nullopt);
  EXPECT_EQ(book.played_note("SONG.MP3"), noted);
  // 64 further names fill the bound by themselves, so the last of them pushes out SONG.MP3, the
  // oldest.
  for (std::size_t i = 0; i < GuestBook::kMaxPlayedNames; ++i) book.remember_played("other" + std::to_string(i), {});
  EXPECT_EQ(book.played_note("SONG.MP3"), std::nullopt) << "the oldest name goes past the bound";
}

// A book with every kind of entry: marks, a PIN, nicknames, notes, names.
void fill(GuestBook& book) {
  // The keys have no birth time and are saved as [7,100,0] and so on; the damaged texts below
  // search for that very form, for the nickname and for the length 200.25, so change them
  // together.
  book.record(kAnna, {7, 100}, SongNote{"", "Ça va", {"\xf0\x9f\x8e\x89 Party", "\xd0\x90\xd0\xbd\xd1\x8f"}, 200.25});
  book.record(kAnna, {7, 101});
  book.record(kBen, {7, 102}, SongNote{"", "b", {}, std::nullopt});
  book.accept_pin(kBen);
  book.set_nickname(kAnna, "<b>Anna</b>");
  book.remember_played("PLAYED.MP3", SongNote{kBen, "played", {"T", ""}, 3.0});
}

TEST(GuestBookFile, RoundTrip) {
  GuestBook book(3);
  fill(book);
  GuestBook again(3);
  std::string error;
  ASSERT_TRUE(again.load_text(book.saved_text(), &error)) << error;
  // Comparing the texts covers every field that is saved at once. It works because the maps are
  // written in key order, whatever the order of the calls in fill.
  EXPECT_EQ(again.saved_text(), book.saved_text());
  EXPECT_EQ(again.songs_of(kAnna), (std::set<SongKey>{{7, 100}, {7, 101}}));
  EXPECT_TRUE(again.pin_accepted(kBen));
  EXPECT_FALSE(again.pin_accepted(kAnna));
  EXPECT_EQ(again.nickname_of(kAnna), "<b>Anna</b>");
  EXPECT_EQ(again.note_of({7, 100}), book.note_of({7, 100}));
  EXPECT_EQ(again.played_note("PLAYED.MP3"), book.played_note("PLAYED.MP3"));
  // Counts come back with the marks: Anna has one place left.
  EXPECT_EQ(again.room_for(kAnna, {{7, 100}, {7, 101}}), 1);
}

TEST(GuestBookFile, DamagedOrForeignTextsAreRefusedWhole) {
  GuestBook book(3);
  fill(book);
  const std::string good = book.saved_text();
  // Changes the first occurrence only. A text that is not found fails the test, or else a change
  // of format would leave the case testing an undamaged book.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  // The JSON library sorts the fields of an object, so "guests" comes before "played" and "songs":
  // the first occurrence of Anna's id is her guest entry, and the first [7,100,0] is in her list
  // of songs.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() / 2)},
      {"not JSON", "\x7f" "ELF\x02\x01\x01"},
      {"another program's JSON", R"({"guests": [], "songs": [], "played": []})"},
      {"a list", "[1, 2, 3]"},
      {"another version", replaced("\"version\":1", "\"version\":99")},
      {"a malformed guest id", replaced(kAnna, "../../etc/passwd")},
      {"a nickname with a control character", replaced("<b>Anna</b>", "An\\u001bna")},
      {"a nickname too long", replaced("<b>Anna</b>", std::string(40, 'n'))},
      {"a key that is no pair", replaced("[7,100,0]", "[7]")},
      {"a length out of bounds", replaced("200.25", "-1")},
      {"a field of the wrong type", replaced("\"pin_accepted\":true", "\"pin_accepted\":\"yes\"")},
      {"invalid UTF-8", replaced("Anna", "An\xffna")},
  };
  for (const auto& c : cases) {
    GuestBook other(3);
    // The good text holds Ben without a nickname, so a load that replaced even part of the book
    // before failing would lose this one.
    other.set_nickname(kBen, "Ben");
    std::string error;
    EXPECT_FALSE(other.load_text(c.text, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(other.nickname_of(kBen), "Ben") << c.what << ": the book is left as it was";
  }
}

TEST(GuestBookFile, KeptInTheStateFolderAcrossRestarts) {
  testing::TempDrive folder;
  std::string error;
  const auto state = folder / "state";
  {
    // The folder does not exist yet; in_folder makes it, with the mode checked below.
    auto file = StateFile::in_folder(state, "guest-book.json", &error);
    ASSERT_TRUE(file) << error;
    struct stat info;
    ASSERT_EQ(::stat(state.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder of its own, for the server's user only";
    GuestBook book(3);
    book.keep_in(*file);
    fill(book);
    // Writes what the book's thread has not yet written, so that the second book finds everything.
    book.close_file();
  }
  GuestBook after(3);
  after.keep_in(*StateFile::in_folder(state, "guest-book.json", &error));
  EXPECT_EQ(after.songs_of(kAnna).size(), 2u);
  EXPECT_EQ(after.nickname_of(kAnna), "<b>Anna</b>");
  EXPECT_TRUE(after.pin_accepted(kBen));
  // Written whole by rename: no temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(state), std::filesystem::directory_iterator()), 1);
}

// Written by the book's own thread, without waiting for the server's stop:
// a server killed later keeps what it had.
TEST(GuestBookFile, AChangeReachesTheFileWhileTheServerRuns) {
  testing::TempDrive folder;
  std::string error;
  GuestBook book(3);
  book.keep_in(*StateFile::in_folder(folder / "state", "guest-book.json", &error));
  book.set_nickname(kAnna, "First");
  book.set_nickname(kAnna, "Second");
  std::string text;
  // Waits up to 200 times 50 ms, ten seconds, as the writer may hold a change back for about a
  // second. It looks for the second name because the first write may have caught only the first.
  // The book stays open meanwhile, so the write cannot come from close_file.
  for (int i = 0; i < 200 && text.find("Second") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    text = testing::TempDrive::read(folder / "state/guest-book.json");
  }
  EXPECT_NE(text.find("\"nickname\":\"Second\""), std::string::npos) << text;
}

TEST(GuestBookFile, ADamagedFileIsPassedOverAndReplaced) {
  testing::TempDrive folder;
  std::string error;
  folder.make_folder("state");
  // Cut off inside a field's name: the right format line alone must not be enough.
  const auto path = folder.make_file("state/guest-book.json", "{\"format\": \"cuedeck-web guest book\", \"vers");
  GuestBook book(3);
  book.keep_in(*StateFile::in_folder(folder / "state", "guest-book.json", &error));
  EXPECT_EQ(book.songs_of(kAnna).size(), 0u);
  // The change is what gets the damaged file replaced; the text is then read back directly with
  // load_text, which tells whether it is a whole book.
  book.set_nickname(kAnna, "Anna");
  book.close_file();
  GuestBook after(3);
  EXPECT_TRUE(after.load_text(testing::TempDrive::read(path), &error)) << error;
  EXPECT_EQ(after.nickname_of(kAnna), "Anna");
}

TEST(StateFile, RefusesWhatIsNoSmallRegularFile) {
  testing::TempDrive folder;
  std::string error;
  folder.make_folder("state");
  auto file = StateFile::in_folder(folder / "state", "book", &error);
  ASSERT_TRUE(file) << error;
  // A missing file and a refused one both give nullopt; only `error` tells them apart.
  EXPECT_EQ(file->read(100, &error), std::nullopt);
  EXPECT_EQ(error, "") << "no file yet is no fault";
  // One byte over the bound of 100 is refused, while a bound of 101 takes the same file: the bound
  // itself is allowed.
  folder.make_file("state/book", std::string(101, 'x'));
  EXPECT_EQ(file->read(100, &error), std::nullopt);
  EXPECT_NE(error, "");
  // Emptied so that the old refusal cannot pass for the one expected of the link below.
  error.clear();
  EXPECT_EQ(file->read(101, &error), std::string(101, 'x'));
  std::filesystem::remove(folder / "state/book");
  std::filesystem::create_symlink("/etc/passwd", folder / "state/book");
  // The bound is wide here, so that the refusal is for the link and not for the size.
  EXPECT_EQ(file->read(1 << 20, &error), std::nullopt) << "a link is not followed";
  EXPECT_NE(error, "");
  folder.make_file("plain", "x");
  EXPECT_FALSE(StateFile::in_folder(folder / "plain", "book", &error)) << "a file where the folder should be";
}

// A folder or book another user could have written is refused before
// anything is read from it: owner, mode, and no symbolic link, for both.
TEST(StateFile, RefusesAFolderOrBookNotThisUsersOwnAlone) {
  // The same number stands in the refusals expected below.
  constexpr uid_t kOther = 65534;
  const bool root = ::geteuid() == 0;
  const struct Case {
    const char* what;
    mode_t folder_mode;
    bool folder_link;
    bool folder_other;  // owned by another user (only root can make it)
    std::optional<mode_t> book_mode;  // nullopt: no book yet
    bool book_link;
    bool book_other;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"own 0700 folder, no book", 0700, false, false, std::nullopt, false, false, nullptr},
      {"own 0755 folder, own 0600 book", 0755, false, false, 0600, false, false, nullptr},
      {"folder anyone may write", 0777, false, false, 0600, false, false, "may be written by others (mode 0777)"},
      {"folder the group may write", 0770, false, false, std::nullopt, false, false, "may be written by others"},
      {"folder is a link to an own 0700 folder", 0700, true, false, std::nullopt, false, false, "is a symbolic link"},
      {"folder of another user", 0777, false, true, 0666, false, true, "belongs to user 65534"},
      {"book anyone may write", 0700, false, false, 0666, false, false, "may be written by others (mode 0666)"},
      {"book is a link", 0700, false, false, 0600, true, false, "is a symbolic link"},
      {"book of another user", 0700, false, false, 0600, false, true, "belongs to user 65534"},
  };
  for (const auto& c : cases) {
    if ((c.folder_other || c.book_other) && !root) continue;  // only root can give a file away
    testing::TempDrive folder;
    const auto real = folder / "real";
    // The mode given at creation is narrowed by the process's umask, so chmod sets the exact one
    // afterwards; 0777 could not be relied on otherwise.
    std::filesystem::create_directory(real);
    ::chmod(real.c_str(), c.folder_mode);
    if (c.book_mode) {
      // For a link the real file lies outside the state folder, and only the link bears the book's
      // name.
      const auto target = c.book_link ? folder / "elsewhere.json" : real / "guest-book.json";
      std::ofstream(target) << "{}";
      ::chmod(target.c_str(), *c.book_mode);
      if (c.book_link) std::filesystem::create_symlink(target, real / "guest-book.json");
      if (c.book_other) {
        // lchown acts on the name itself and would not follow a link to its target.
        ASSERT_EQ(::lchown((real / "guest-book.json").c_str(), kOther, kOther), 0);
      }
    }
    // This case also has mode 0777, yet the refusal expected names the owner: ownership has to be
    // reported ahead of the mode.
    if (c.folder_other) {
      ASSERT_EQ(::chown(real.c_str(), kOther, kOther), 0);
    }
    const auto state = c.folder_link ? folder / "state" : real;
    if (c.folder_link) std::filesystem::create_directory_symlink(real, state);
    std::string error;
    const auto file = StateFile::in_folder(state, "guest-book.json", &error);
    if (!c.refusal) {
      EXPECT_TRUE(file) << c.what << ": " << error;
      continue;
    }
    EXPECT_FALSE(file) << c.what;
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
    // Each refusal, whether of the folder or of the book, must carry these words besides its own
    // reason.
    EXPECT_NE(error.find("not believed"), std::string::npos) << c.what << ": " << error;
  }
}

TEST(PinComparison, EqualOnlyWhenWhole) {
  // The wrong ones differ in the last digit, are a mere beginning, run on past the end, or are
  // empty.
  const struct {
    const char* expected;
    const char* given;
    bool equal;
  } cases[] = {{"1234", "1234", true}, {"1234", "1235", false}, {"1234", "123", false},
               {"1234", "12345", false}, {"1234", "", false}};
  for (const auto& c : cases) EXPECT_EQ(equal_in_constant_time(c.expected, c.given), c.equal) << c.given;
  // The length is given because a view made from the plain literal would end at the zero byte and
  // equal "12".
  EXPECT_FALSE(equal_in_constant_time("12", std::string_view("12\0", 3)));
}

}  // namespace
}  // namespace cuedeck::web
