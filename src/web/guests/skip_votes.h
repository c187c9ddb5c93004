// Skip by vote: guests ask to skip the song playing, one vote each a
// song; the song is skipped once a set number of guests ask, or a set
// share of the guests active in the last half hour (whichever is reached
// first). A guest is active while their page asks for the queue.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "web/guests/guest_book.h"

namespace cuedeck::web {

class SkipVotes {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::minutes kActive{30};

  // `votes`: the votes that skip (0: none set); `share_percent`: the share
  // of active guests whose votes skip (0: none set). Both 0: no voting.
  SkipVotes(int votes, int share_percent) : votes_(votes), share_percent_(share_percent) {}
  bool on() const { return votes_ > 0 || share_percent_ > 0; }

  void seen(const GuestId& guest, Clock::time_point now);
  // The votes that skip a song now, at least 1.
  int needed(Clock::time_point now) const;

  enum class Vote { counted, again, skips };
  // The guest's vote on `song` (the song playing, as its id names it);
  // votes on any other song are forgotten.
  Vote vote(const std::string& song, const GuestId& guest, Clock::time_point now);
  int votes_for(const std::string& song) const;
  bool voted(const std::string& song, const GuestId& guest) const;

 private:
  int needed_locked(Clock::time_point now) const;

  const int votes_;
  const int share_percent_;
  mutable std::mutex mutex_;
  std::map<GuestId, Clock::time_point> seen_;
  std::string song_;
  std::set<GuestId> voters_;
};

}  // namespace cuedeck::web
