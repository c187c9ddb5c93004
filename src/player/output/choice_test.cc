// CUEDECK_AUDIO parsing: every form the help text promises, and the values
// that must not reach libout123 as they are.
#include "player/output/choice.h"

#include <gtest/gtest.h>

namespace cuedeck::player {
namespace {

using Kind = OutputChoice::Kind;

TEST(ParseOutputChoice, Forms) {
  // The expected strings are compared by content, because the left side of each check is a
  // std::string. The optional value lets one table cover both the unset variable and the empty
  // one.
  struct Case { std::optional<std::string_view> value; Kind kind; const char* module; const char* device; };
  const Case cases[] = {
      {std::nullopt, Kind::automatic, "", ""},
      {"", Kind::automatic, "", ""},
      {"silent", Kind::silent, "", ""},
      {"null", Kind::discard, "", ""},
      {"pulse", Kind::module, "pulse", ""},
      {"pulse:", Kind::module, "pulse", ""},
      {"alsa:hw:0", Kind::module, "alsa", "hw:0"},
      {"alsa:plughw:1,0", Kind::module, "alsa", "plughw:1,0"},
      {"wav:/tmp/out.wav", Kind::file, "wav", "/tmp/out.wav"},
      {"wav:c:\\x.wav", Kind::file, "wav", "c:\\x.wav"},
      {"au:song.au", Kind::file, "au", "song.au"},
  };
  for (const Case& c : cases) {
    const OutputChoice choice = parse_output_choice(c.value);
    EXPECT_EQ(choice.kind, c.kind) << c.value.value_or("(unset)");
    EXPECT_EQ(choice.module, c.module) << c.value.value_or("(unset)");
    EXPECT_EQ(choice.device, c.device) << c.value.value_or("(unset)");
  }
}

TEST(ParseOutputChoice, RejectsWhatCannotBeAModuleOrWouldWriteToTheTerminal) {
  // "wav", "wav:" and "raw" are file writers without a file. The others fail the character check
  // on the part before the first colon, which for ":hw:0" is empty. "SILENT" shows that keywords
  // are case-sensitive: it misses the exact match and then fails on its capitals.
  for (std::string_view value : {"wav", "wav:", "raw", "Pulse", ":hw:0", "../x", "pulse alsa", "SILENT"}) {
    const OutputChoice choice = parse_output_choice(value);
    EXPECT_EQ(choice.kind, Kind::invalid) << value;
    // The message has to quote the whole value, so the user can see which setting was refused.
    EXPECT_NE(choice.problem.find(value), std::string::npos) << choice.problem;
  }
}

}  // namespace
}  // namespace cuedeck::player
