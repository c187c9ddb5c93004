// CUEDECK_WEB_* from an environment block.
#include "web/web_settings.h"

#include <charconv>

#include "base/environment.h"
#include "base/utf8.h"

namespace cuedeck::web {
namespace {

// Builds the settings by laying CUEDECK_WEB_* values over the defaults in WebSettings.
// read_web_settings handles the address, the main numbers and the PIN itself, then passes the same
// object through the helpers for texts, library, party rules and address limits. A variable that
// is not set leaves its default alone. The first malformed value ends the reading: the helper
// writes the message and returns false, and the caller gets nullopt instead of half-read settings.
// The caller must pass a real error string, since it is written through without a check.
std::optional<std::uint64_t> parse_whole_number(std::string_view text, std::uint64_t low,
                                                std::uint64_t high) {
  std::uint64_t value = 0;
  // For an unsigned value from_chars takes no sign, blank or prefix, so "-3" fails outright. It
  // stops at the first character that is no digit, which is why the end is compared: "1e3" reads
  // as 1 with "e3" left over, and is refused. A number too large for 64 bits comes back as an
  // error too.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Reads one numeric variable into `target` when it is set; false, with the
// message, when it is malformed.
bool read_number(const char* const* environment, std::string_view name, std::uint64_t low,
                 std::uint64_t high, std::uint64_t& target, std::string* error) {
  const auto text = environment_value(environment, name);
  // Not set is no error: target keeps what the caller put there, which is how defaults survive.
  if (!text) return true;
  const auto value = parse_whole_number(*text, low, high);
  if (!value) {
    *error = std::string(name) + " must be a whole number from " + std::to_string(low) + " to " +
             std::to_string(high) + ", not '" + std::string(*text) + "'";
    return false;
  }
  target = *value;
  return true;
}

// A printable UTF-8 text of at most kMaxTitleCharacters characters.
bool is_title(std::string_view text) {
  std::size_t characters = 0;
  // Counts characters, not bytes: "Été" is 5 bytes but 3 characters against the limit.
  for (std::size_t pos = 0; pos < text.size(); ++characters) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, pos, c);
    // A length of 0 must end the loop here, because pos would no longer move. The ranges refused
    // are the control characters below 0x20, and DEL with those up to 0x9f.
    if (length == 0 || c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
    pos += length;
  }
  return characters >= 1 && characters <= kMaxTitleCharacters;
}

bool read_texts(const char* const* environment, WebSettings& settings, std::string* error) {
  if (const auto title = environment_value(environment, "CUEDECK_WEB_TITLE")) {
    if (!is_title(*title)) {
      *error = "CUEDECK_WEB_TITLE must be 1 to " + std::to_string(kMaxTitleCharacters) +
               " characters of UTF-8 text without control characters";
      return false;
    }
    settings.title = std::string(*title);
  }
  if (const auto state = environment_value(environment, "CUEDECK_WEB_STATE")) {
    // A variable set to nothing fails here as well, so it is refused and not taken as unset.
    if (!state->starts_with('/')) {
      *error = "CUEDECK_WEB_STATE must be an absolute folder path, not '" + std::string(*state) + "'";
      return false;
    }
    settings.state_folder = std::filesystem::path(*state);
  }
  return true;
}

bool read_library(const char* const* environment, WebSettings& settings, std::string* error) {
  if (const auto folders = environment_value(environment, "CUEDECK_WEB_LIBRARY")) {
    std::string_view rest = *folders;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const std::string_view folder = rest.substr(0, colon);
      // The last piece has no colon after it. Without the npos case, colon + 1 would wrap to 0 and
      // the loop would start over on the same text forever.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      // Doubled, leading and trailing colons are passed over: "/a::/b:" gives /a and /b.
      if (folder.empty()) continue;
      if (!folder.starts_with('/')) {
        *error = "CUEDECK_WEB_LIBRARY must list absolute folder paths, not '" + std::string(folder) + "'";
        return false;
      }
      settings.library_folders.emplace_back(folder);
    }
  }
  std::uint64_t never_silent = 0;
  if (!read_number(environment, "CUEDECK_WEB_NEVER_SILENT", 0, 86400, never_silent, error)) return false;
  settings.never_silent = std::chrono::seconds(static_cast<long>(never_silent));
  // Has to come after the folders are read. A list holding nothing but colons counts as no library
  // here.
  if (never_silent > 0 && settings.library_folders.empty()) {
    *error = "CUEDECK_WEB_NEVER_SILENT needs CUEDECK_WEB_LIBRARY to pick songs from";
    return false;
  }
  return true;
}

bool read_party_settings(const char* const* environment, WebSettings& settings, std::string* error) {
  if (const auto fair = environment_value(environment, "CUEDECK_WEB_FAIR_SHARE")) {
    // Matched exactly, so "ON", "yes" or an empty value is refused.
    if (*fair != "on" && *fair != "off") {
      *error = "CUEDECK_WEB_FAIR_SHARE must be on or off, not '" + std::string(*fair) + "'";
      return false;
    }
    settings.fair_share = *fair == "on";
  }
  // 0 stands for not set: the ranges below start at 1, so no accepted value can be mistaken for
  // it, and an unset variable leaves that way of skipping off.
  std::uint64_t votes = 0, share = 0;
  if (!read_number(environment, "CUEDECK_WEB_SKIP_VOTES", 1, 1000, votes, error) ||
      !read_number(environment, "CUEDECK_WEB_SKIP_SHARE", 1, 100, share, error)) {
    return false;
  }
  settings.skip_votes = static_cast<int>(votes);
  settings.skip_share_percent = static_cast<int>(share);
  return true;
}

bool read_address_limits(const char* const* environment, WebSettings& settings, std::string* error) {
  // Started from the defaults because read_number leaves them untouched when unset and all three
  // are written back below. The upper bound of 100000 fits an int.
  std::uint64_t per_address = static_cast<std::uint64_t>(settings.per_address);
  std::uint64_t per_hour = static_cast<std::uint64_t>(settings.per_address_hour);
  std::uint64_t all = static_cast<std::uint64_t>(settings.max_waiting);
  if (!read_number(environment, "CUEDECK_WEB_PER_ADDRESS", 1, 100000, per_address, error) ||
      !read_number(environment, "CUEDECK_WEB_PER_ADDRESS_HOUR", 1, 100000, per_hour, error) ||
      !read_number(environment, "CUEDECK_WEB_MAX_WAITING", 1, 100000, all, error)) {
    return false;
  }
  settings.per_address = static_cast<int>(per_address);
  settings.per_address_hour = static_cast<int>(per_hour);
  settings.max_waiting = static_cast<int>(all);
  return true;
}

}  // namespace

std::optional<ListenAddress> parse_listen_address(std::string_view text) {
  std::string_view host;
  std::string_view port;
  if (text.starts_with('[')) {
    // For "[::1]:8080" the "]:" is found at 4, so the host is the 3 characters from 1, "::1", and
    // the port starts at 6. "[::1]8080" has no "]:" and is refused.
    const auto close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    // An IPv6 literal must be bracketed, or its last group would be the port.
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  // An empty port fails as a number, and 65536 fails the range. The host is only checked for being
  // there; it is not resolved.
  const auto number = parse_whole_number(port, 0, 65535);
  if (host.empty() || !number) return std::nullopt;
  return ListenAddress{std::string(host), static_cast<int>(*number)};
}

std::optional<WebSettings> read_web_settings(const char* const* environment, std::string* error) {
  WebSettings settings;
  if (const auto listen = environment_value(environment, "CUEDECK_WEB_LISTEN")) {
    const auto address = parse_listen_address(*listen);
    if (!address) {
      *error = "CUEDECK_WEB_LISTEN must be HOST:PORT or [IPV6]:PORT, not '" + std::string(*listen) + "'";
      return std::nullopt;
    }
    settings.listen = *address;
  }
  // The two sizes are kept in bytes but set in MiB, so the defaults are shifted down here and back
  // up after reading: 50 << 20 becomes 50 and returns unchanged.
  std::uint64_t max_mb = settings.max_song_bytes >> 20;
  std::uint64_t per_guest = static_cast<std::uint64_t>(settings.per_guest);
  std::uint64_t timeout = static_cast<std::uint64_t>(settings.timeout.count());
  std::uint64_t connections = static_cast<std::uint64_t>(settings.max_connections);
  std::uint64_t keep_free_mb = settings.keep_free_bytes >> 20;
  if (!read_number(environment, "CUEDECK_WEB_MAX_MB", 1, 4096, max_mb, error) ||
      !read_number(environment, "CUEDECK_WEB_PER_GUEST", 1, 1000, per_guest, error) ||
      !read_number(environment, "CUEDECK_WEB_TIMEOUT_SECONDS", 1, 3600, timeout, error) ||
      !read_number(environment, "CUEDECK_WEB_MAX_CONNECTIONS", 1, 4096, connections, error) ||
      !read_number(environment, "CUEDECK_WEB_KEEP_FREE_MB", 0, 1ull << 40, keep_free_mb, error)) {
    return std::nullopt;
  }
  // The bounds keep the shifts within 64 bits: 4096 MiB is 2^32 bytes, and the largest keep-free
  // value, 2^40 MiB, is 2^60 bytes.
  settings.max_song_bytes = max_mb << 20;
  settings.per_guest = static_cast<int>(per_guest);
  settings.timeout = std::chrono::seconds(static_cast<long>(timeout));
  settings.max_connections = static_cast<int>(connections);
  settings.keep_free_bytes = keep_free_mb << 20;
  if (const auto pin = environment_value(environment, "CUEDECK_WEB_PIN")) {
    if (pin->empty()) {
      *error = "CUEDECK_WEB_PIN is set but empty; unset it to let anyone add songs";
      return std::nullopt;
    }
    settings.pin = std::string(*pin);
  }
  // Stops at the first helper that fails, so the message is about that one and no later helper
  // replaces it.
  if (!read_texts(environment, settings, error) || !read_library(environment, settings, error) ||
      !read_party_settings(environment, settings, error) || !read_address_limits(environment, settings, error)) {
    return std::nullopt;
  }
  return settings;
}

}  // namespace cuedeck::web
