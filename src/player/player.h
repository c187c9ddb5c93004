// One run of the player on one song: find the file, decode it, show what it
// is, play it to its end on the chosen output, and say how it went.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "player/output/audio_sink.h"
#include "player/output/opener.h"
#include "player/terminal/printable_text.h"

namespace cuedeck::player {

struct PlayerRequest {
  std::string argument;              // the FILE as given: host path or DOS path
  std::optional<std::string> audio;  // CUEDECK_AUDIO
  Charset charset = Charset::ascii;  // what the terminal shows beyond ASCII
  bool terminal = false;             // standard output is a terminal
  // CUEDECK_SETTLE_SECONDS: at the end of a file changed this recently the
  // player waits for more of it.
  std::chrono::seconds settle_time{0};
  std::filesystem::path drive_root;  // drive C:, for DOS paths
  // The service's journal (CUEDECK_JOURNAL_FD): the player's messages go
  // there too, since its standard error is the screen.
  std::optional<int> journal_fd;
  // CUEDECK_LOUDNESS: the loudness the song is levelled to, in LUFS;
  // nullopt plays it exactly as decoded.
  std::optional<double> loudness_target;
};

struct PlayerServices {
  Pacer& pacer;
  OutputModules modules;
  std::function<bool()> stop_requested;
};

// Columns of the text lines the player prints; under 80 so that no line
// leaves an 80-column terminal waiting to wrap.
inline constexpr int kLineColumns = 79;

// The exit status: 0 after the song played, 1 when it could not be played.
int run_player(const PlayerRequest& request, const PlayerServices& services, std::ostream& out, std::ostream& err);

}  // namespace cuedeck::player
