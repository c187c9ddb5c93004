// play_stream() and its output fallback.
#include "player/playback.h"

namespace cuedeck::player {
namespace {

void stop(Playback& p, PlaybackResult& result) {
  p.sink->drop();
  result.end = PlaybackResult::End::stopped;
}

void continue_silently(Playback& p, const PcmFormat& format, const std::string& why) {
  p.progress.break_line();
  p.notices << "mp3: continuing silently: audio output failed (" << why << ")\n" << std::flush;
  p.sink = std::make_unique<PacedSilenceSink>(p.pacer);
  std::string ignored;
  p.sink->start(format, &ignored);
}

}  // namespace

PlaybackResult play_stream(Playback& p) {
  PlaybackResult result;
  PcmFormat format = p.source.format();
  double seconds_before = 0;  // played in earlier formats of the stream
  long long frames = 0;       // played in the current format
  const auto elapsed = [&] { return seconds_before + static_cast<double>(frames) / static_cast<double>(format.rate); };

  p.progress.update(0, p.total_seconds, p.pacer.now());
  for (;;) {
    if (p.stop_requested()) {
      stop(p, result);
      break;
    }
    if (p.skip_requested && p.skip_requested()) {
      p.sink->drain();
      result.end = PlaybackResult::End::skipped;
      break;
    }
    const unsigned char* data = nullptr;
    size_t bytes = 0;
    const PcmSource::Step step = p.source.next(&data, &bytes);
    std::string error;
    if (step == PcmSource::Step::audio) {
      if (bytes == 0) continue;
      if (!p.sink->play(data, bytes, &error)) {
        continue_silently(p, format, error);
        p.sink->play(data, bytes, &error);
      }
      frames += static_cast<long long>(bytes / format.bytes_per_frame());
      p.progress.update(elapsed(), p.total_seconds, p.pacer.now());
    } else if (step == PcmSource::Step::new_format) {
      if (p.source.format() == format) continue;
      seconds_before = elapsed();
      frames = 0;
      format = p.source.format();
      if (!p.sink->start(format, &error)) continue_silently(p, format, error);
    } else if (p.stop_requested()) {
      // A stop that cut short the source's wait for more of a growing file
      // ended its data, not the song: nothing is played out.
      stop(p, result);
      break;
    } else {
      // Play out what the device still holds: the song's end is not clipped.
      p.sink->drain();
      if (step == PcmSource::Step::error) {
        result.end = PlaybackResult::End::decode_error;
        result.problem = p.source.error_text();
      }
      break;
    }
  }
  result.seconds = elapsed();
  return result;
}

}  // namespace cuedeck::player
