// The guest page's own settings, CUEDECK_WEB_*, read once at start beside
// the drive settings every Cuedeck program reads. A malformed value stops
// the start with a message: a typo in a PIN or an address must not fall
// back to an open page on another port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::web {

struct ListenAddress {
  std::string host;  // an IPv4 or IPv6 literal, or a name to resolve
  int port = 0;      // 0: any free port (tests)
};

struct WebSettings {
  // CUEDECK_WEB_LISTEN, HOST:PORT or [IPV6]:PORT.
  ListenAddress listen{"127.0.0.1", 8080};
  // CUEDECK_WEB_MAX_MB: the largest song accepted, in MiB.
  std::uint64_t max_song_bytes = 50ull << 20;
  // CUEDECK_WEB_PER_GUEST: songs one guest may have waiting at a time.
  int per_guest = 3;
  // CUEDECK_WEB_PER_ADDRESS: songs waiting from one client address, whatever
  // its cookies; CUEDECK_WEB_PER_ADDRESS_HOUR: songs one address may add in
  // an hour; CUEDECK_WEB_MAX_WAITING: songs from the page waiting in all.
  int per_address = 10;
  int per_address_hour = 30;
  int max_waiting = 200;
  // CUEDECK_WEB_PIN: when set, adding songs needs it once per browser.
  std::optional<std::string> pin;
  // CUEDECK_WEB_TIMEOUT_SECONDS: a client silent this long, or sending a
  // song slower than kMinimumUploadRate once this long has passed, is
  // answered 408.
  std::chrono::seconds timeout{30};
  // CUEDECK_WEB_MAX_CONNECTIONS: connections served at once; more wait
  // in the kernel's listen queue.
  int max_connections = 64;
  // CUEDECK_WEB_KEEP_FREE_MB: a song is refused when it would leave less
  // free space than this on the drive, in MiB.
  std::uint64_t keep_free_bytes = 100ull << 20;
  // CUEDECK_WEB_TITLE: the jukebox's name on the poster.
  std::string title = "Cuedeck";
  // CUEDECK_WEB_STATE: the folder the guest book is kept in across
  // restarts (made 0700 when missing); unset, it lives in memory only.
  std::optional<std::filesystem::path> state_folder;
  // CUEDECK_WEB_LIBRARY: the host's music folders, absolute, separated by
  // ":"; guests search them and add songs from them. Never written.
  std::vector<std::filesystem::path> library_folders;
  // CUEDECK_WEB_NEVER_SILENT: once the queue has been empty and nothing
  // played for this many seconds, the page adds one library song; 0 (the
  // default) never.
  std::chrono::seconds never_silent{0};
  // CUEDECK_WEB_FAIR_SHARE, "on" or "off": guests' songs are held and let
  // into the upload folder one at a time, round robin between guests.
  bool fair_share = true;
  // Skip by vote, off unless one is set: CUEDECK_WEB_SKIP_VOTES, the
  // votes that skip the song playing; CUEDECK_WEB_SKIP_SHARE, the percent
  // of the guests active in the last half hour whose votes skip it. When
  // both are set, whichever is reached first.
  int skip_votes = 0;
  int skip_share_percent = 0;
};

inline constexpr std::size_t kMaxTitleCharacters = 80;

// Bytes a second an upload must average once the timeout has passed.
inline constexpr std::uint64_t kMinimumUploadRate = 8 * 1024;

// nullopt, with `error` naming the variable and what is wrong, when a
// value is malformed.
std::optional<WebSettings> read_web_settings(const char* const* environment, std::string* error);

std::optional<ListenAddress> parse_listen_address(std::string_view text);

}  // namespace cuedeck::web
