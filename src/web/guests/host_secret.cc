// The host's secret through the shared credential reader.
#include "web/guests/host_secret.h"

#include "base/credential.h"
#include "base/environment.h"
#include "base/hex.h"

namespace cuedeck::web {

// Settles which secret the host's page uses for this run. `error` is emptied before the reader is
// called, because a text in it afterwards is what tells a failed read from a secret that is not
// set. A failure ends in nullopt and never falls through to a made secret; only a missing or empty
// one does.
std::optional<HostSecret> read_host_secret(const char* const* environment, std::string* error) {
  const auto file = environment_value(environment, "CUEDECK_WEB_HOST_SECRET_FILE");
  error->clear();
  auto secret = read_credential(environment, kHostCredential, file ? std::filesystem::path(*file) : std::filesystem::path(),
                                error);
  if (!error->empty()) {
    *error = "the host's secret: " + *error;
    return std::nullopt;
  }
  // An empty file, as installed, sets none.
  if (secret && !secret->empty()) {
    // The bound itself is allowed: 256 bytes pass, 257 do not.
    if (secret->size() > kMaxHostSecretBytes) {
      *error = "the host's secret is longer than " + std::to_string(kMaxHostSecretBytes) + " bytes";
      return std::nullopt;
    }
    return HostSecret{*secret, file ? std::string(*file) : "the credential " + std::string(kHostCredential), false};
  }
  const auto made = random_hex(8);
  if (!made) {
    *error = "no random numbers for the host's secret";
    return std::nullopt;
  }
  return HostSecret{*made, "made for this run", true};
}

}  // namespace cuedeck::web
