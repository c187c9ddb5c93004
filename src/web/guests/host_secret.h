// The host's secret, which opens the host's page: never the guests' PIN.
// Read (base/credential.h) from the systemd credential "cuedeck-web-host"
// when the service has one, else from the file CUEDECK_WEB_HOST_SECRET_FILE
// names, which others than its owner (and its group) may not read. With
// neither, one is made for the run and printed once to standard error
// (the journal); so it is too when the file is empty, as installed.
#pragma once

#include <optional>
#include <string>

namespace cuedeck::web {

inline constexpr const char* kHostCredential = "cuedeck-web-host";
inline constexpr std::size_t kMaxHostSecretBytes = 256;

struct HostSecret {
  std::string secret;
  std::string source;  // where it came from, for the journal
  bool made = false;   // made for this run: to be printed
};

// nullopt, with `error`, when a secret is set but cannot be used
// (unreadable, readable by others, empty, too long).
std::optional<HostSecret> read_host_secret(const char* const* environment, std::string* error);

}  // namespace cuedeck::web
