// The page's songs that played in the last two hours, by their audio
// digest, with when each started: a song sent again within that time is
// refused as "played at 21:04".
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace cuedeck::web {

class RecentPlays {
 public:
  static constexpr std::int64_t kWithinSeconds = 2 * 60 * 60;
  static constexpr std::size_t kMostKept = 4096;

  // `started`: the history's time stamp of its start line.
  void played(const std::string& audio, const std::string& started);
  // "21:04" when the song last started within the last two hours of `now`
  // (seconds since the epoch, as the history's stamps read).
  std::optional<std::string> played_at(const std::string& audio, std::int64_t now) const;

 private:
  struct Play {
    std::int64_t at = 0;
    std::string clock;  // HH:MM
  };
  mutable std::mutex mutex_;
  std::map<std::string, Play> plays_;
};

}  // namespace cuedeck::web
