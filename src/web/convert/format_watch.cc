// The watch's bytes: at most kSniffBytes kept, and one bounded read past a
// tag at the end.
#include "web/convert/format_watch.h"

#include "base/read_at.h"

namespace cuedeck::web {

std::string not_a_song_reason() { return "not a song this jukebox takes (" + std::string(kTakenFormats) + ")"; }

bool FormatWatch::add(std::string_view bytes) {
  using Kind = SniffVerdict::Kind;
  // Once the verdict is settled, later chunks are neither kept nor sniffed; the first answer is
  // repeated.
  if (verdict_.kind != Kind::need_more) return verdict_.kind != Kind::not_a_song;
  // head_ never outgrows kSniffBytes, so this cannot wrap; a full head leaves room 0 and appends
  // nothing.
  const std::size_t room = kSniffBytes - head_.size();
  head_.append(bytes.substr(0, room));
  verdict_ = sniff_audio_format(head_, false);
  return verdict_.kind != Kind::not_a_song;
}

std::optional<AudioFormat> FormatWatch::format_of(int fd) {
  using Kind = SniffVerdict::Kind;
  // A short file can end undecided, so the kept bytes are sniffed again as all there is.
  if (verdict_.kind == Kind::need_more) verdict_ = sniff_audio_format(head_, true);
  if (verdict_.kind != Kind::song) return std::nullopt;
  if (!verdict_.look_again_at) return verdict_.format;
  const auto after = read_at(fd, *verdict_.look_again_at, kSniffBytes);
  if (!after || after->empty()) return std::nullopt;
  const SniffVerdict past_tag = sniff_audio_format(*after, after->size() < kSniffBytes);
  if (past_tag.kind == Kind::not_a_song) return std::nullopt;
  // Bytes past the tag that stay undecided count as MP3.
  return past_tag.kind == Kind::song ? past_tag.format : AudioFormat::mp3;
}

}  // namespace cuedeck::web
