// isatty(3) and the locale's codeset.
#include "player/terminal/terminal_facts.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

namespace cuedeck::player {

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

Charset locale_charset() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? Charset::utf8 : Charset::ascii;
}

}  // namespace cuedeck::player
