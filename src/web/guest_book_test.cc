// The per-guest limit and what the book remembers of each guest.
#include "web/guest_book.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

using Clock = std::chrono::steady_clock;

// Both ids have the form is_guest_id asks for, though the book's other methods take the id as it
// is and do not check it.
const GuestId kAnna = "0123456789abcdef0123456789abcdef";
const GuestId kBen = "fedcba9876543210fedcba9876543210";

// Reserves, then records the song as arrived, as an accepted upload does.
bool add_song(GuestBook& book, const GuestId& guest, SongKey song, std::set<SongKey>& waiting) {
  if (!book.reserve(guest, waiting)) return false;
  // Recorded before the release, so the song is already the guest's when its upload stops
  // counting.
  book.record(guest, song);
  book.release(guest);
  // The book only reads `waiting`; the set plays the part of the queue listing, so the song must
  // be added here for the next reserve to count it.
  waiting.insert(song);
  return true;
}

TEST(GuestBook, AGuestHasAtMostTheLimitWaitingAndPlayedSongsFreeTheirPlace) {
  GuestBook book(3);
  std::set<SongKey> waiting;
  for (std::uint64_t inode = 1; inode <= 3; ++inode) EXPECT_TRUE(add_song(book, kAnna, {1, inode}, waiting));
  EXPECT_FALSE(book.reserve(kAnna, waiting));
  // Other guests have their own places.
  EXPECT_TRUE(add_song(book, kBen, {1, 10}, waiting));
  // Anna's first song has played: it is no longer waiting.
  waiting.erase({1, 1});
  // Two of Anna's songs still wait, so this one is the third and the reserve after it fails. Ben's
  // song is in the same set but does not count against her.
  EXPECT_TRUE(add_song(book, kAnna, {1, 4}, waiting));
  EXPECT_FALSE(book.reserve(kAnna, waiting));
  // The played song is still listed as hers: leaving `waiting` frees its place, but only
  // forget_songs_except takes it out of the book.
  EXPECT_EQ(book.songs_of(kAnna), (std::set<SongKey>{{1, 1}, {1, 2}, {1, 3}, {1, 4}}));
}

// No song is recorded here, so the count of uploads alone decides.
TEST(GuestBook, UploadsUnderWayCountAgainstTheLimit) {
  GuestBook book(2);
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
  // Taken between the records: song 1 is older and not in the listing, so it goes; song 2 is in
  // it; song 3 is not older than the listing, so it stays.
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
  // In turn: empty, too short, upper case, a "g" as the last of 32 characters, one digit too many,
  // and a path.
  for (const char* bad : {"", "0123", "0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef0123456789abcdeg",
                          "0123456789abcdef0123456789abcdef0", "../../../../../../../../etc/passw"}) {
    EXPECT_FALSE(GuestBook::is_guest_id(bad)) << bad;
  }
}

TEST(GuestBook, KeepsBoundedManyGuestsButNeverOneWithSongs) {
  GuestBook book(3);
  book.record(kAnna, {1, 1});
  // Anna and the first 4095 newcomers fill the book, and each of the last 11 pushes one guest out.
  // Anna was seen longest ago, so without her song she would be the first to go.
  for (std::size_t i = 0; i < GuestBook::kMaxGuests + 10; ++i) book.accept_pin(GuestBook::new_guest_id());
  EXPECT_EQ(book.songs_of(kAnna).size(), 1u);
}

TEST(PinComparison, EqualOnlyWhenWhole) {
  const struct {
    const char* expected;
    const char* given;
    bool equal;
  } cases[] = {{"1234", "1234", true}, {"1234", "1235", false}, {"1234", "123", false},
               {"1234", "12345", false}, {"1234", "", false}};
  for (const auto& c : cases) EXPECT_EQ(equal_in_constant_time(c.expected, c.given), c.equal) << c.given;
  // The length 3 keeps the zero byte in the view. The first two characters agree, so only the
  // difference in length tells the texts apart.
  EXPECT_FALSE(equal_in_constant_time("12", std::string_view("12\0", 3)));
}

}  // namespace
}  // namespace cuedeck::web
