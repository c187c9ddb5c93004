// The PIN limit behind one mutex: a verdict looks at and changes memory
// only, so parallel tries cannot each see the same try still free.
#include "web/guests/pin_limit.h"

#include <algorithm>

namespace cuedeck::web {
namespace {

// Decides whether a PIN try is checked, from per-address counts and one overall budget kept as a
// point in time. judge() holds the mutex throughout and calls the _locked helpers, which rely on
// that. It tests the shut-out, then the free tries, then the budget, and only a wrong try that
// passes them is recorded. Waits are rounded up to whole seconds, so 59.2 s is told as 60 and a
// client that waits it out is not early.
std::chrono::seconds wait_until(PinLimit::Clock::time_point when, PinLimit::Clock::time_point now) {
  return std::max(std::chrono::ceil<std::chrono::seconds>(when - now), std::chrono::seconds(1));
}

}  // namespace

PinLimit::Judgement PinLimit::judge(const std::string& address, bool right, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Address* entry = find_locked(address, now);
  if (entry && now < entry->shut_until) return {Verdict::refused, wait_until(entry->shut_until, now), {}};
  // Making room can erase entries, but it runs only when entry is null, so the pointer stays
  // valid.
  const bool free_try = entry ? entry->wrong_tries < kFreeWrongTries : has_room_locked(now);
  if (!free_try && overall_free_at_locked() > now) return {Verdict::refused, wait_until(overall_free_at_locked(), now), {}};
  if (right) return {Verdict::right, {}, {}};
  // Starting from now when the budget is already full keeps idle time from saving up more than
  // kOverallBudget tries.
  if (!free_try) overall_full_at_ = std::max(overall_full_at_, now) + kOverallRefill;
  if (!entry && free_try) entry = &addresses_[address];
  Judgement judged{Verdict::wrong, {}, {}};
  if (entry) {
    ++entry->wrong_tries;
    entry->last_wrong = now;
    if (entry->wrong_tries >= kFreeWrongTries) {
      judged.shut_out = shut_out_after(entry->wrong_tries);
      entry->shut_until = now + judged.shut_out;
    }
  }
  return judged;
}

PinLimit::Address* PinLimit::find_locked(const std::string& address, Clock::time_point now) {
  const auto found = addresses_.find(address);
  if (found == addresses_.end()) return nullptr;
  if (now - found->second.last_wrong >= kMemory) {
    addresses_.erase(found);
    return nullptr;
  }
  return &found->second;
}

bool PinLimit::has_room_locked(Clock::time_point now) {
  if (addresses_.size() < kMostAddresses) return true;
  std::erase_if(addresses_, [&](const auto& item) { return now - item.second.last_wrong >= kMemory; });
  return addresses_.size() < kMostAddresses;
}

PinLimit::Clock::time_point PinLimit::overall_free_at_locked() const {
  // With a budget of 10 and a refill of one minute this is nine minutes before full. Ten tries
  // spent at once from full put full at now + 10 min, so the next is free at now + 1 min.
  return overall_full_at_ + kOverallRefill - kOverallBudget * kOverallRefill;
}

std::chrono::seconds PinLimit::shut_out_after(int wrong_tries) {
  // Three wrong tries give 0 doublings and 1 min, eight give 32 min, nine give 64 min, cut to the
  // hour. The bound of 12 keeps the shift within an int however high the count climbs.
  const int doublings = std::min(wrong_tries - kFreeWrongTries, 12);
  return std::min(kFirstShutOut * (1 << doublings), kLongestShutOut);
}

std::string client_address(std::string_view remote_address) {
  constexpr std::string_view kMappedIpv4 = "::ffff:";
  // The dot tells a mapped IPv4 address from an IPv6 one that merely begins the same, such as
  // ::ffff:1, which stays whole.
  if (remote_address.starts_with(kMappedIpv4) && remote_address.find('.') != std::string_view::npos) {
    remote_address.remove_prefix(kMappedIpv4.size());
  }
  return std::string(remote_address);
}

}  // namespace cuedeck::web
