// What the player needs to know of its standard output's terminal.
#pragma once

#include "player/terminal/printable_text.h"

namespace cuedeck::player {

bool stdout_is_terminal();
// UTF-8 when the locale's character set is UTF-8, else plain ASCII.
Charset locale_charset();

}  // namespace cuedeck::player
