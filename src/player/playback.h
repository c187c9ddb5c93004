// The playback loop: pulls decoded audio, hands it to the sink, keeps the
// progress line and stops promptly when asked. An output that fails midway
// is replaced by silence in real time, so the song still lasts its length.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "player/decoding/pcm_source.h"
#include "player/output/audio_sink.h"
#include "player/terminal/progress_display.h"

namespace cuedeck::player {

struct PlaybackResult {
  enum class End { finished, skipped, stopped, decode_error };
  End end = End::finished;
  double seconds = 0;   // audio handed to the output
  std::string problem;  // the decoder's words after decode_error
};

struct Playback {
  PcmSource& source;
  std::unique_ptr<AudioSink>& sink;  // started in source.format()
  Pacer& pacer;
  ProgressDisplay& progress;
  std::ostream& notices;
  double total_seconds;  // -1 when unknown
  std::function<bool()> stop_requested;
  // A skip ends the song as its end would: what the output holds is heard.
  // Empty: the song cannot be skipped.
  std::function<bool()> skip_requested = {};
};

PlaybackResult play_stream(Playback& playback);

}  // namespace cuedeck::player
