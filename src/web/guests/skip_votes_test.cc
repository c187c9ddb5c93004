// Skip by vote: the votes needed from a number, a share of the guests
// active in the last half hour, or both; one vote a guest a song.
#include "web/guests/skip_votes.h"

#include <gtest/gtest.h>

namespace cuedeck::web {
namespace {

using namespace std::chrono_literals;

GuestId guest(int n) { return GuestId(31, '0') + static_cast<char>('a' + n); }

TEST(SkipVotes, TheVotesNeededFromANumberAShareOrWhicheverComesFirst) {
  const auto now = SkipVotes::Clock::now();
  const struct {
    const char* what;
    int votes, share;
    int active, stale;  // guests seen lately, and over half an hour ago
    int needed;
  } cases[] = {
      {"a number", 3, 0, 10, 0, 3},
      {"half of five active, rounded up", 0, 50, 5, 0, 3},
      {"guests gone half an hour ago do not count", 0, 50, 2, 8, 1},
      {"the number reached before the share", 2, 50, 10, 0, 2},
      {"the share reached before the number", 9, 50, 4, 0, 2},
      {"no one active: one vote", 0, 50, 0, 0, 1},
  };
  for (const auto& c : cases) {
    SkipVotes votes(c.votes, c.share);
    for (int i = 0; i < c.active; ++i) votes.seen(guest(i), now - 1min);
    for (int i = 0; i < c.stale; ++i) votes.seen(guest(c.active + i), now - 31min);
    EXPECT_EQ(votes.needed(now), c.needed) << c.what;
  }
  EXPECT_FALSE(SkipVotes(0, 0).on());
}

TEST(SkipVotes, EachGuestVotesOnceASongAndANewSongStartsAfresh) {
  const auto now = SkipVotes::Clock::now();
  SkipVotes votes(2, 0);
  EXPECT_EQ(votes.vote("song-1", guest(0), now), SkipVotes::Vote::counted);
  EXPECT_EQ(votes.vote("song-1", guest(0), now), SkipVotes::Vote::again);
  EXPECT_TRUE(votes.voted("song-1", guest(0)));
  EXPECT_EQ(votes.votes_for("song-1"), 1);
  EXPECT_EQ(votes.vote("song-1", guest(1), now), SkipVotes::Vote::skips);
  // The next song: the votes of the last do not carry over.
  EXPECT_EQ(votes.vote("song-2", guest(0), now), SkipVotes::Vote::counted);
  EXPECT_EQ(votes.votes_for("song-1"), 0);
  EXPECT_FALSE(votes.voted("song-2", guest(1)));
}

}  // namespace
}  // namespace cuedeck::web
