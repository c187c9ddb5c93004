// Turns the bytes a terminal sends for key presses into the key poll's
// texts: one character, or code 0 and the PC scan code for an extended key.
// Pure: no I/O, no clock; the caller says whether more bytes may still come.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cuedeck {

struct DecodedKey {
  std::size_t consumed = 0;  // bytes taken from the front of the input
  std::string text;          // "" for a key the service has no code for
};

// The first key in `bytes`. nullopt when `bytes` is empty, or when it is the
// start of a longer sequence and `settled` is false (more bytes may follow).
// Once settled, a lone Escape is the Escape key.
std::optional<DecodedKey> decode_key(std::string_view bytes, bool settled);

}  // namespace cuedeck
