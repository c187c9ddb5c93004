// Songs from the page counted by the client's address as well as by its
// cookie, and in all: a script that keeps no cookie is a new guest at each
// request, but not a new address. An address may have so many songs
// waiting and add so many in an hour, and the songs from the page waiting
// in all have a ceiling. Addresses are grouped as the connection gate
// groups them (an IPv6 /64). Kept in memory only: a restart forgets it.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "web/guests/guest_book.h"
#include "web/views/queue_view.h"

namespace cuedeck::web {

struct AddressLimits {
  int waiting = 10;       // songs waiting from one address
  int per_hour = 30;      // songs one address adds in an hour
  int all_waiting = 200;  // songs from the page waiting in all
};

class AddressQuota {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Verdict { room, address_waiting, address_hour, all_waiting };
  struct Judged {
    Verdict verdict = Verdict::room;
    std::chrono::seconds retry_after{0};  // set for the hourly limit and the ceiling
  };

  // The most addresses remembered; past it the one seen longest ago with
  // nothing waiting is forgotten.
  static constexpr std::size_t kMostAddresses = 4096;

  explicit AddressQuota(AddressLimits limits) : limits_(limits) {}
  AddressQuota(const AddressQuota&) = delete;
  AddressQuota& operator=(const AddressQuota&) = delete;

  // Whether one more song from `address` would be taken, given the songs
  // waiting in `queue`; takes nothing.
  Judged judge(const std::string& address, const QueueSnapshot& queue, Clock::time_point now);
  // The same, and a place taken for the song when there is room.
  Judged reserve(const std::string& address, const QueueSnapshot& queue, Clock::time_point now);
  // The song's upload ended: taken as `song`, or not.
  void release(const std::string& address);
  void record(const std::string& address, SongKey song, Clock::time_point now);
  // The song `from` waits on as `to` (a held song let in): it still counts.
  void moved(SongKey from, SongKey to);

  // The refusal's text, in the page's words.
  std::string reason(Verdict verdict, std::chrono::seconds retry_after) const;
  const AddressLimits& limits() const { return limits_; }

 private:
  struct Song {
    SongKey key;
    Clock::time_point recorded;
  };
  struct Address {
    std::vector<Song> songs;           // taken, perhaps played since
    std::deque<Clock::time_point> added;  // within the last hour
    int uploading = 0;
    Clock::time_point last_seen;
  };
  // Drops what has played and what is older than the hour.
  void forget_locked(const QueueSnapshot& queue, Clock::time_point now);
  Judged judge_locked(const std::string& address, const QueueSnapshot& queue, Clock::time_point now);
  static int waiting_of(const Address& entry, const QueueSnapshot& queue);

  const AddressLimits limits_;
  std::mutex mutex_;
  std::map<std::string, Address> addresses_;
};

}  // namespace cuedeck::web
