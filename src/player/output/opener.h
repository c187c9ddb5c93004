// Turns an OutputChoice into a started AudioSink: tries the device modules,
// and when none opens falls back to silence in real time with one notice.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "player/output/audio_sink.h"
#include "player/output/choice.h"

namespace cuedeck::player {

using ModuleOpener = std::function<std::unique_ptr<AudioSink>(
    const std::string& module, const std::string& device, const PcmFormat& format, std::string* error)>;

struct OutputModules {
  ModuleOpener open;
  // Names of the output modules present on the machine, asked only to
  // explain a failure.
  std::function<std::vector<std::string>()> installed;
  // The audio relay for a device output, tried first so that songs follow
  // each other without a gap; null or returning null: the device itself.
  std::function<std::unique_ptr<AudioSink>(const OutputChoice& choice, const PcmFormat& format)> relay;
};

struct OpenedOutput {
  std::unique_ptr<AudioSink> sink;  // null only when `error` is set
  std::string notice;               // why it plays silently against the wish, else empty
  std::string error;                // a requested file could not be written: nothing plays
};

// The device of an automatic or module choice, opened directly and started:
// the first automatic module that opens, or the named one. Null otherwise.
std::unique_ptr<AudioSink> open_device(const OutputChoice& choice, const PcmFormat& format,
                                       const ModuleOpener& open_module, std::string* error);

// `pacer` must outlive the sink.
OpenedOutput open_output(const OutputChoice& choice, const PcmFormat& format, const OutputModules& modules,
                         Pacer& pacer);

}  // namespace cuedeck::player
