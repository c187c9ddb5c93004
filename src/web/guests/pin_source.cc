// The PIN's file before the PIN's variable: a file of mode 0640 is readable
// by root and the service's group alone, while a variable is set somewhere
// (a settings file, a unit, a shell's history) that others may read.
#include "web/guests/pin_source.h"

#include <unistd.h>

#include "base/credential.h"
#include "base/environment.h"
#include "base/passwd.h"

namespace cuedeck::web {

PinSourceResult take_pin_from_file(const char* const* environment, WebSettings* settings) {
  const auto named = environment_value(environment, "CUEDECK_WEB_PIN_FILE");
  if (named && !named->empty() && named->front() != '/') {
    return {false, 2, "CUEDECK_WEB_PIN_FILE must be an absolute file name, not '" + std::string(*named) + "'"};
  }
  std::string error;
  const auto secret =
      read_credential(environment, kPinCredential, named ? std::filesystem::path(*named) : std::filesystem::path(),
                      &error);
  if (!error.empty()) return {false, 1, "the PIN: " + error};
  if (secret && secret->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return {false, 1, "the PIN's file holds more than one line; write the PIN alone on one line"};
  }
  if (secret && !secret->empty()) {
    if (settings->pin) {
      return {false, 2, "a PIN is set both in CUEDECK_WEB_PIN and in its file; remove CUEDECK_WEB_PIN"};
    }
    settings->pin = *secret;
    return {true, 0, {}};
  }
  if (!settings->pin) return {true, 0, {}};
  return {true, 0, "the PIN comes from CUEDECK_WEB_PIN: the processes of user " + user_name(::geteuid()) +
                    " and root can read it, and so can whoever reads where it was set; a PIN file no "
                    "one else may read is safer (see cuedeck-web(1))"};
}

}  // namespace cuedeck::web
