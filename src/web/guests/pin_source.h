// Where the guest page's PIN comes from: the unit's credential "web-pin"
// (cuedeck-web.service loads /etc/cuedeck/web-pin), else the file that
// CUEDECK_WEB_PIN_FILE names, else CUEDECK_WEB_PIN. A file is read only
// when no other user can read it (base/credential.h); an empty file sets
// no PIN, so the package can always hand the unit one.
#pragma once

#include <string>

#include "web/web_settings.h"

namespace cuedeck::web {

inline constexpr char kPinCredential[] = "web-pin";

struct PinSourceResult {
  bool ok = false;
  // When not ok: 2 for settings that contradict each other, 1 for a file
  // that is not to be trusted or cannot be read.
  int exit_status = 0;
  // Why the start stops (ok false), or a journal line to write (ok true).
  std::string message;
};

// Sets settings->pin from the credential or the file when one holds a PIN;
// a PIN read_web_settings() took from CUEDECK_WEB_PIN stays when neither
// does, with a journal line saying who may read it. Refuses an untrusted
// file, a PIN of more than one line, and a PIN both in a file and in
// CUEDECK_WEB_PIN.
PinSourceResult take_pin_from_file(const char* const* environment, WebSettings* settings);

}  // namespace cuedeck::web
