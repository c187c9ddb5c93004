// Parsing CUEDECK_AUDIO values.
#include "player/output/choice.h"

#include <algorithm>
#include <array>

namespace cuedeck::player {
namespace {

// libout123's built-in writers: without a file they would write the samples
// to standard output, which is the terminal.
constexpr std::array<std::string_view, 6> kFileModules = {"wav", "au", "cdr", "raw", "hex", "txt"};

// Accepts only lower-case ASCII letters, digits and underscores, whatever the locale, so "Pulse",
// "../x" and an empty name all fail.
bool is_module_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
}

OutputChoice invalid(std::string problem) {
  OutputChoice choice;
  choice.kind = OutputChoice::Kind::invalid;
  choice.problem = std::move(problem);
  return choice;
}

}  // namespace

OutputChoice parse_output_choice(std::optional<std::string_view> value) {
  OutputChoice choice;
  // An unset or empty value returns the choice untouched, and its default kind is already
  // automatic.
  if (!value || value->empty()) return choice;
  // The two keywords match as whole values before the colon split. "silent:" is therefore not this
  // keyword but goes on as a module named "silent".
  if (*value == "silent") {
    choice.kind = OutputChoice::Kind::silent;
    return choice;
  }
  if (*value == "null") {
    choice.kind = OutputChoice::Kind::discard;
    return choice;
  }
  // Only the first colon separates: ALSA devices ("hw:0,0") and file names
  // may hold more.
  const size_t colon = value->find(':');
  // Without a colon, find gives npos and substr takes the whole value, so "pulse" is all module.
  // "alsa:hw:0" splits into "alsa" and "hw:0".
  const std::string_view module = value->substr(0, colon);
  // A missing colon and a trailing one both leave the device empty, so "pulse:" means the same as
  // "pulse". The npos test must come first, because npos + 1 wraps to 0 and would return the whole
  // value as the device.
  const std::string_view device = colon == std::string_view::npos ? "" : value->substr(colon + 1);
  if (!is_module_name(module)) {
    return invalid("CUEDECK_AUDIO=" + std::string(*value) + " names no output module");
  }
  const bool writes_file = std::find(kFileModules.begin(), kFileModules.end(), module) != kFileModules.end();
  if (writes_file && device.empty()) {
    return invalid("CUEDECK_AUDIO=" + std::string(*value) + " needs a file name: " + std::string(module) +
                   ":FILE");
  }
  choice.kind = writes_file ? OutputChoice::Kind::file : OutputChoice::Kind::module;
  // These assignments copy the text out of the views, so the choice stays valid after the caller's
  // value is gone.
  choice.module = module;
  choice.device = device;
  return choice;
}

const std::vector<std::string>& automatic_modules() {
  static const std::vector<std::string> modules = {"pulse", "alsa", "jack", "oss"};
  return modules;
}

std::string describe(const OutputChoice& choice) {
  switch (choice.kind) {
    case OutputChoice::Kind::automatic: return "the default audio device";
    case OutputChoice::Kind::module: return choice.device.empty() ? choice.module : choice.module + ":" + choice.device;
    case OutputChoice::Kind::file: return choice.module + " file " + choice.device;
    case OutputChoice::Kind::silent: return "silence";
    case OutputChoice::Kind::discard: return "nothing";
    case OutputChoice::Kind::invalid: return "silence";
  }
  // Reached only when kind holds a number outside the enumerators, since each enumerator returns
  // above.
  return "";
}

}  // namespace cuedeck::player
