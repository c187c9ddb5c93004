// The counts, pruned as they are read: a song is still waiting while the
// listing shows it, or when it came after the listing was made.
#include "web/http/address_quota.h"

#include <algorithm>

namespace cuedeck::web {
namespace {

// One bound serves both the pruning in forget_locked and the wait told in judge_locked, so a song
// counts toward the hourly limit exactly as long as the wait says.
constexpr auto kHour = std::chrono::hours(1);
// The ceiling has no time of its own: a song plays in a few minutes.
constexpr std::chrono::seconds kCeilingRetry{60};

// Rounds up and never tells less than one minute, so a guest who waits as told does not come back
// too early: 61 seconds gives "2 minutes", 0 gives "1 minute".
std::string minutes_text(std::chrono::seconds wait) {
  const auto minutes = std::max<long>(1, std::chrono::ceil<std::chrono::minutes>(wait).count());
  return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
}

}  // namespace

int AddressQuota::waiting_of(const Address& entry, const QueueSnapshot& queue) {
  int waiting = entry.uploading;
  for (const auto& song : entry.songs) {
    // The mirror of the test in forget_locked: a song recorded at or after the listing's time
    // counts although the listing cannot show it yet. Change both together, or songs would be
    // dropped that still count.
    waiting += song.recorded >= queue.listed_at || queue.is_waiting(song.key) ? 1 : 0;
  }
  return waiting;
}

void AddressQuota::forget_locked(const QueueSnapshot& queue, Clock::time_point now) {
  for (auto it = addresses_.begin(); it != addresses_.end();) {
    Address& entry = it->second;
    std::erase_if(entry.songs,
                  [&](const Song& song) { return song.recorded < queue.listed_at && !queue.is_waiting(song.key); });
    while (!entry.added.empty() && now - entry.added.front() >= kHour) entry.added.pop_front();
    // An address with an upload under way is kept even without songs; erasing it would lose the
    // place reserve() took.
    const bool empty = entry.songs.empty() && entry.added.empty() && entry.uploading == 0;
    it = empty ? addresses_.erase(it) : std::next(it);
  }
  // Each address left holds a song of the last hour: past the bound the
  // one seen longest ago goes.
  while (addresses_.size() > kMostAddresses) {
    auto oldest = std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
      return a.second.last_seen < b.second.last_seen;
    });
    addresses_.erase(oldest);
  }
}

// Prunes first, so the counts below hold only what still matters. The ceiling is tested before the
// address's own limits: with both reached, the verdict is all_waiting. The caller holds mutex_.
AddressQuota::Judged AddressQuota::judge_locked(const std::string& address, const QueueSnapshot& queue,
                                                Clock::time_point now) {
  forget_locked(queue, now);
  int all = 0;
  for (const auto& [name, entry] : addresses_) all += waiting_of(entry, queue);
  if (all >= limits_.all_waiting) return Judged{Verdict::all_waiting, kCeilingRetry};
  const auto found = addresses_.find(address);
  // Looked up with find, not [], so that judging an unknown address leaves no entry behind.
  if (found == addresses_.end()) return {};
  const Address& entry = found->second;
  // No retry time is given, since nothing here tells when a song will have played.
  if (waiting_of(entry, queue) >= limits_.waiting) return Judged{Verdict::address_waiting, {}};
  if (static_cast<int>(entry.added.size()) + entry.uploading >= limits_.per_hour) {
    // The oldest song leaves the hour first: with a limit of 3 and three songs added 10 minutes
    // ago, the wait is 60 - 10 = 50 minutes. When uploads alone fill the limit there is no time to
    // count from, so the full hour is told.
    const auto wait = entry.added.empty() ? kHour : kHour - (now - entry.added.front());
    return Judged{Verdict::address_hour, std::chrono::ceil<std::chrono::seconds>(wait)};
  }
  return {};
}

AddressQuota::Judged AddressQuota::judge(const std::string& address, const QueueSnapshot& queue,
                                         Clock::time_point now) {
  std::lock_guard lock(mutex_);
  return judge_locked(address, queue, now);
}

// Judges and takes the place under one lock, so two requests at once cannot both get the last one.
// Each place taken is given back by release().
AddressQuota::Judged AddressQuota::reserve(const std::string& address, const QueueSnapshot& queue,
                                           Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Judged judged = judge_locked(address, queue, now);
  if (judged.verdict == Verdict::room) {
    Address& entry = addresses_[address];
    ++entry.uploading;
    entry.last_seen = now;
  }
  return judged;
}

void AddressQuota::release(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(address);
  // The entry may have been dropped by the bound on addresses since reserve(), or made anew by
  // record() with no upload counted; the count must not go below zero.
  if (found != addresses_.end() && found->second.uploading > 0) --found->second.uploading;
}

// Call it before release(), as the tests do: the song then counts twice for a moment, where the
// other order would leave a moment in which it does not count at all.
void AddressQuota::record(const std::string& address, SongKey song, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Address& entry = addresses_[address];
  entry.songs.push_back(Song{song, now});
  entry.added.push_back(now);
  entry.last_seen = now;
}

void AddressQuota::moved(SongKey from, SongKey to) {
  std::lock_guard lock(mutex_);
  // Songs are not indexed by key, so every address is searched.
  for (auto& [name, entry] : addresses_) {
    for (auto& song : entry.songs) {
      if (song.key == from) song.key = to;
    }
  }
}

std::string AddressQuota::reason(Verdict verdict, std::chrono::seconds retry_after) const {
  switch (verdict) {
    case Verdict::address_waiting:
      return limits_.waiting == 1 ? "a song from your address is waiting; add more once it has played"
                                  : std::to_string(limits_.waiting) +
                                        " songs from your address are waiting; add more once one has played";
    case Verdict::address_hour:
      return std::to_string(limits_.per_hour) + " songs came from your address in the last hour; try again in " +
             minutes_text(retry_after);
    case Verdict::all_waiting:
      return "the jukebox has " + std::to_string(limits_.all_waiting) +
             " songs from guests waiting; add more once some have played";
    case Verdict::room:
      break;
  }
  return {};
}

}  // namespace cuedeck::web
