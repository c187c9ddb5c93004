// The fallback rules of output selection. Notices lead with what happens, so
// that a long device name cut at the line's end loses only the detail.
#include "player/output/opener.h"

#include <algorithm>

namespace cuedeck::player {
namespace {

// Builds a paced silent sink and starts it, so callers get an output as ready as an opened device.
// The result of start is not looked at: there is nothing further to fall back to. The notice is
// empty when silence was what the user asked for.
OpenedOutput silently(Pacer& pacer, const PcmFormat& format, std::string notice) {
  OpenedOutput out;
  out.sink = std::make_unique<PacedSilenceSink>(pacer);
  std::string ignored;
  out.sink->start(format, &ignored);
  out.notice = std::move(notice);
  return out;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // The separator is chosen before the append, while text still holds the earlier names, so the
  // first name gets none: "pulse", then "pulse, alsa".
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Without the device modules libout123 cannot reach any device, and the
// usual notice would send the user looking for a sound card problem.
bool device_modules_missing(const OutputModules& modules) {
  // With no way to list the modules the answer is false, and the user gets the ordinary notice
  // about a missing device.
  if (!modules.installed) return false;
  const std::vector<std::string> installed = modules.installed();
  for (const std::string& module : automatic_modules()) {
    // One automatic module is enough to blame the device instead. A list of only "dummy" and
    // "openal" still counts as missing, as neither is tried automatically.
    if (std::find(installed.begin(), installed.end(), module) != installed.end()) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<AudioSink> open_device(const OutputChoice& choice, const PcmFormat& format,
                                       const ModuleOpener& open_module, std::string* error) {
  // A named module gets a single attempt and its failure is final; no automatic module stands in
  // for it.
  if (choice.kind == OutputChoice::Kind::module) return open_module(choice.module, choice.device, format, error);
  if (choice.kind != OutputChoice::Kind::automatic) return nullptr;
  for (const std::string& module : automatic_modules()) {
    // All attempts share one error string, so a later failure can replace an earlier reason. The
    // automatic notice in open_output lists the modules tried and leaves this string out.
    if (auto sink = open_module(module, "", format, error)) return sink;
  }
  return nullptr;
}

OpenedOutput open_output(const OutputChoice& choice, const PcmFormat& format, const OutputModules& modules,
                         Pacer& pacer) {
  const ModuleOpener& open_module = modules.open;
  using Kind = OutputChoice::Kind;
  OpenedOutput out;
  std::string error;
  // The assignment inside the condition is deliberate: a relay that answers ends the search, and
  // one that returns null leaves out.sink empty for the switch below. The kind is tested first, so
  // the relay is not even called for files, silence or discarding.
  if ((choice.kind == Kind::automatic || choice.kind == Kind::module) && modules.relay &&
      (out.sink = modules.relay(choice, format))) {
    return out;
  }
  switch (choice.kind) {
    case Kind::automatic:
      if ((out.sink = open_device(choice, format, open_module, &error))) return out;
      if (device_modules_missing(modules)) {
        return silently(pacer, format, "playing silently: no audio output modules (Debian package mpg123)");
      }
      return silently(pacer, format,
                      "playing silently: no audio device (tried " + joined(automatic_modules()) + ")");
    case Kind::module:
      if ((out.sink = open_device(choice, format, open_module, &error))) return out;
      return silently(pacer, format,
                      "playing silently: cannot open " + describe(choice) + " (" + error + ")");
    case Kind::file:
      // Files call the opener themselves, because open_device returns null for this kind.
      if ((out.sink = open_module(choice.module, choice.device, format, &error))) return out;
      // A file that cannot be written does not turn into silence: the sink stays null and
      // run_player fails with this error.
      out.error = "cannot write " + describe(choice) + " (" + error + ")";
      return out;
    case Kind::silent:
      return silently(pacer, format, "");
    case Kind::discard:
      // Needs no start call, since the start of a DiscardSink does nothing but return true.
      out.sink = std::make_unique<DiscardSink>();
      return out;
    case Kind::invalid:
      return silently(pacer, format, "playing silently: " + choice.problem);
  }
  return silently(pacer, format, "");
}

}  // namespace cuedeck::player
