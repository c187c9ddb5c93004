// Wrong PINs, limited per client address and overall, so that guessing a
// four-digit PIN takes days whatever the guesser's connections, cookies
// or addresses. Each address has a few wrong tries of its own, checked
// whatever anyone else does, so a guest who has not been guessing gets in
// while someone else guesses; past them, each further wrong try shuts the
// address out for twice as long as the one before, and every try past the
// free ones also draws on one budget for all addresses. A try refused is
// not checked: its answer tells nothing of the PIN, right or wrong.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace cuedeck::web {

class PinLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // Wrong tries an address has before it is shut out; the free ones.
  static constexpr int kFreeWrongTries = 3;
  // The shut-out after the last free try; each wrong try after it doubles.
  static constexpr std::chrono::seconds kFirstShutOut = std::chrono::minutes(1);
  static constexpr std::chrono::seconds kLongestShutOut = std::chrono::hours(1);
  // An address with no wrong try for this long starts afresh.
  static constexpr std::chrono::seconds kMemory = std::chrono::hours(24);
  // Addresses remembered at once. An address not among them when all
  // are taken has no free tries: so a guesser with many addresses gets at
  // most this many times kFreeWrongTries free tries a day.
  static constexpr std::size_t kMostAddresses = 256;
  // The overall budget for tries past the free ones: one more each
  // kOverallRefill, at most kOverallBudget saved up.
  static constexpr int kOverallBudget = 10;
  static constexpr std::chrono::seconds kOverallRefill = std::chrono::minutes(1);

  enum class Verdict { right, wrong, refused };
  struct Judgement {
    Verdict verdict = Verdict::refused;
    std::chrono::seconds retry_after{0};  // when refused: how long to wait
    std::chrono::seconds shut_out{0};     // when wrong: the shut-out it began
  };

  // Judges one try from `address` whose PIN was `right`, at `now`.
  Judgement judge(const std::string& address, bool right, Clock::time_point now);

 private:
  struct Address {
    int wrong_tries = 0;
    Clock::time_point last_wrong;
    Clock::time_point shut_until;
  };
  // The address's entry, forgetting it when it has been quiet kMemory;
  // nullptr when it has none.
  Address* find_locked(const std::string& address, Clock::time_point now);
  bool has_room_locked(Clock::time_point now);
  // When the overall budget has a try again; `now` or earlier when it has one.
  Clock::time_point overall_free_at_locked() const;
  static std::chrono::seconds shut_out_after(int wrong_tries);

  std::mutex mutex_;
  std::map<std::string, Address, std::less<>> addresses_;
  // The budget as the time at which it would be full again: each try
  // spent moves it kOverallRefill later.
  Clock::time_point overall_full_at_;
};

// The address a try is counted against: an IPv4 client reached over an
// IPv6 socket counts as the IPv4 address it is.
std::string client_address(std::string_view remote_address);

}  // namespace cuedeck::web
