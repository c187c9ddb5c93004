// Which audio output the player uses, as chosen by the CUEDECK_AUDIO
// variable: a libout123 module (with device), a file writer, silent real-time
// pacing, discarding, or the automatic search of the machine's devices.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cuedeck::player {

struct OutputChoice {
  enum class Kind {
    automatic,  // the first of automatic_modules() that opens
    module,     // `module` with `device` (empty: its default device)
    file,       // a file-writing module (wav, au, ...) into `device`
    silent,     // no sound, paced by the clock
    discard,    // no sound, as fast as it decodes
    invalid,    // `problem` says why; played silently
  };
  Kind kind = Kind::automatic;
  std::string module;
  std::string device;
  std::string problem;
};

// nullopt or "" means automatic.
OutputChoice parse_output_choice(std::optional<std::string_view> value);

// Sound servers first, then the kernel's interfaces. Modules that claim to
// open on a machine without sound (OpenAL, which then spins) are left out on
// purpose; they can still be chosen by name.
const std::vector<std::string>& automatic_modules();

// "pulse", "alsa:hw:0", "wav file out.wav", ... for messages.
std::string describe(const OutputChoice& choice);

}  // namespace cuedeck::player
