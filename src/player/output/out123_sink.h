// A libout123 output module (a sound server, a device, or a file writer) as
// an AudioSink.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "player/output/audio_sink.h"

namespace cuedeck::player {

// Opens `module` on `device` (empty: the module's default) and starts it in
// `format`; nullptr with the reason in *error when either step fails.
// Whatever the module or its libraries print meanwhile is kept off the
// terminal.
std::unique_ptr<AudioSink> open_out123_sink(const std::string& module, const std::string& device,
                                            const PcmFormat& format, std::string* error);

// The output modules libout123 finds on this machine.
std::vector<std::string> installed_out123_modules();

}  // namespace cuedeck::player
