// The audio relay: a small process that keeps one output open across many
// `mp3` runs and plays each song's first frame right after the last one's,
// so that songs follow each other without a gap. It serves one player at a
// time (two songs are never mixed), answers a song's end once no more than
// the tail is left to hear, drops a song whose player hung up early, and
// ends by itself once it has been idle for a while.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "player/output/audio_sink.h"

namespace cuedeck::player::relay {

// Opens the relay's output, started in the format.
using DeviceOpener = std::function<std::unique_ptr<AudioSink>(const PcmFormat& format, std::string* error)>;

struct ServerTimes {
  // Left to hear when a player is told its song is over: long enough for
  // the service's commands and the next player's start, so that the next
  // song's audio arrives before the output runs dry (these took up to
  // 115 ms on two busy cores). The relay takes a song in this far ahead of
  // the output, so the tail does not depend on how much the output holds.
  std::chrono::milliseconds tail{250};
  // Without a player for this long, the relay ends.
  std::chrono::milliseconds idle{5000};
  // A player that connects must say hello within this.
  std::chrono::milliseconds hello{2000};
};

// Serves players connecting to `listener` (a listening Unix stream socket)
// until idle or the output fails. Plays out what it still holds before it
// returns.
void serve(int listener, const DeviceOpener& open_device, const ServerTimes& times);

}  // namespace cuedeck::player::relay
