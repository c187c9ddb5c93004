// The votes of the one song playing, and the guests seen lately.
#include "web/guests/skip_votes.h"

#include <algorithm>

namespace cuedeck::web {

// Counts votes for one song at a time and works out how many are needed from a fixed number, a
// share of recently seen guests, or both. seen() feeds the share, and vote() also marks the voter
// as seen. The mutex is not recursive, so vote() calls needed_locked() rather than needed().
void SkipVotes::seen(const GuestId& guest, Clock::time_point now) {
  if (!on()) return;
  std::lock_guard lock(mutex_);
  seen_[guest] = now;
  if (seen_.size() <= GuestBook::kMaxGuests) return;
  std::erase_if(seen_, [&](const auto& entry) { return now - entry.second > kActive; });
  if (seen_.size() > GuestBook::kMaxGuests) seen_.erase(seen_.begin());
}

int SkipVotes::needed_locked(Clock::time_point now) const {
  int needed = votes_ > 0 ? votes_ : 0;
  if (share_percent_ > 0) {
    const auto active = std::count_if(seen_.begin(), seen_.end(),
                                      [&](const auto& entry) { return now - entry.second <= kActive; });
    // Adding 99 rounds up: 5 active at 50 percent is 250 + 99 = 349, so 3 votes.
    const int by_share = static_cast<int>((active * share_percent_ + 99) / 100);
    needed = needed > 0 ? std::min(needed, by_share) : by_share;
  }
  // With no one active the share comes to 0, which would win the min above even over a set number.
  return std::max(needed, 1);
}

int SkipVotes::needed(Clock::time_point now) const {
  std::lock_guard lock(mutex_);
  return needed_locked(now);
}

SkipVotes::Vote SkipVotes::vote(const std::string& song, const GuestId& guest, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (song != song_) {
    song_ = song;
    voters_.clear();
  }
  if (!voters_.insert(guest).second) return Vote::again;
  // Done before the count, so the voter is among the active guests their own vote is measured
  // against.
  seen_[guest] = now;
  return static_cast<int>(voters_.size()) >= needed_locked(now) ? Vote::skips : Vote::counted;
}

int SkipVotes::votes_for(const std::string& song) const {
  std::lock_guard lock(mutex_);
  return song == song_ ? static_cast<int>(voters_.size()) : 0;
}

bool SkipVotes::voted(const std::string& song, const GuestId& guest) const {
  std::lock_guard lock(mutex_);
  return song == song_ && voters_.contains(guest);
}

}  // namespace cuedeck::web
