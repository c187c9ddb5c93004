// Plays by digest, the oldest forgotten past the bound.
#include "web/uploads/recent_plays.h"

#include "web/views/history_events.h"

namespace cuedeck::web {

// Keeps the latest start of each audio digest, as seconds for judging its age and as a clock text
// for the answer, in one map that both methods lock. A play without a digest or a readable stamp
// is not kept.
void RecentPlays::played(const std::string& audio, const std::string& started) {
  const auto at = stamp_seconds(started);
  if (audio.empty() || !at || started.size() < 16) return;
  std::lock_guard lock(mutex_);
  // From "MM-DD-YYYY HH:MM:SS" this takes "HH:MM"; the length check above makes sure that all five
  // characters are there.
  plays_[audio] = Play{*at, started.substr(11, 5)};
  if (plays_.size() <= kMostKept) return;
  // A call adds at most one entry, so dropping one brings the map back to its bound.
  auto oldest = plays_.begin();
  for (auto it = plays_.begin(); it != plays_.end(); ++it) {
    if (it->second.at < oldest->second.at) oldest = it;
  }
  plays_.erase(oldest);
}

std::optional<std::string> RecentPlays::played_at(const std::string& audio, std::int64_t now) const {
  std::lock_guard lock(mutex_);
  const auto found = plays_.find(audio);
  if (audio.empty() || found == plays_.end() || now - found->second.at > kWithinSeconds) return std::nullopt;
  return found->second.clock;
}

}  // namespace cuedeck::web
