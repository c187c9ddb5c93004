// The format sniffer: each format's magic, then the fields of its first
// header that every real file of it has.
#include "web/convert/audio_format.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "base/mpeg_frames.h"

namespace cuedeck::web {
namespace {

using Kind = SniffVerdict::Kind;

// ADTS frames chained one to the next, like MPEG frames.
constexpr int kAdtsFramesInARow = 8;

SniffVerdict song(AudioFormat format) { return {Kind::song, format, std::nullopt}; }
constexpr SniffVerdict kNotASong{Kind::not_a_song, AudioFormat::mp3, std::nullopt};
constexpr SniffVerdict kNeedMore{Kind::need_more, AudioFormat::mp3, std::nullopt};

std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t big16(std::string_view b, std::size_t i) { return byte(b, i) << 8 | byte(b, i + 1); }
std::uint32_t big32(std::string_view b, std::size_t i) { return big16(b, i) << 16 | big16(b, i + 2); }
std::uint32_t little16(std::string_view b, std::size_t i) { return byte(b, i) | byte(b, i + 1) << 8; }
std::uint32_t little32(std::string_view b, std::size_t i) { return little16(b, i) | little16(b, i + 2) << 16; }

bool plausible_rate(double hz) { return hz >= 1000 && hz <= 384000; }
bool plausible_channels(std::uint32_t channels) { return channels >= 1 && channels <= 8; }

// The answer when what is needed lies past `head`: wait for more, or, when
// no more will come, not a song.
SniffVerdict short_of(std::string_view head, bool whole_file) {
  return whole_file || head.size() >= kSniffBytes ? kNotASong : kNeedMore;
}

// A RIFF or IFF file's chunks, from `at`, until `wanted`: its offset, or
// nullopt when the chunks end (or leave the bytes given) first.
template <typename Size>
std::optional<std::size_t> find_chunk(std::string_view head, std::size_t at, std::string_view wanted, Size size_at) {
  for (int chunks = 0; chunks < 64 && at + 8 <= head.size(); ++chunks) {
    if (head.substr(at, 4) == wanted) return at;
    const std::uint64_t size = size_at(head, at + 4);
    at += 8 + size + (size & 1);  // chunks are padded to even sizes
  }
  return std::nullopt;
}

SniffVerdict sniff_mpeg(std::string_view head, std::size_t at, bool whole_file);

SniffVerdict sniff_wav(std::string_view head, bool whole_file) {
  const auto fmt = find_chunk(head, 12, "fmt ", little32);
  if (!fmt || *fmt + 24 > head.size()) return short_of(head, whole_file);
  const std::uint32_t tag = little16(head, *fmt + 8), channels = little16(head, *fmt + 10);
  const std::uint32_t rate = little32(head, *fmt + 12), bits = little16(head, *fmt + 22);
  const bool pcm = (tag == 1 || tag == 0xfffe) && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool floating = tag == 3 && (bits == 32 || bits == 64);
  // MPEG audio in a WAV wrapper: the frames decide, as for an MP3.
  if (tag == 0x55) return sniff_mpeg(head, 0, whole_file);
  return (pcm || floating) && plausible_channels(channels) && plausible_rate(rate) ? song(AudioFormat::wav)
                                                                                      : kNotASong;
}

// The sample rate of an AIFF, an 80-bit extended float.
double extended_float(std::string_view b, std::size_t i) {
  const int exponent = static_cast<int>(big16(b, i) & 0x7fff) - 16383 - 63;
  const std::uint64_t mantissa = static_cast<std::uint64_t>(big32(b, i + 2)) << 32 | big32(b, i + 6);
  if (exponent < -128 || exponent > 64) return 0;
  return std::ldexp(static_cast<double>(mantissa), exponent);
}

SniffVerdict sniff_aiff(std::string_view head, bool whole_file) {
  const bool compressed = head.substr(8, 4) == "AIFC";
  const auto comm = find_chunk(head, 12, "COMM", big32);
  if (!comm || *comm + 8 + 18 + (compressed ? 4 : 0) > head.size()) return short_of(head, whole_file);
  const std::size_t at = *comm + 8;
  const std::uint32_t channels = big16(head, at), bits = big16(head, at + 6);
  if (!plausible_channels(channels) || bits < 1 || bits > 64 || !plausible_rate(extended_float(head, at + 8))) {
    return kNotASong;
  }
  if (compressed) {
    const std::string_view kind = head.substr(at + 18, 4);
    if (kind != "NONE" && kind != "sowt" && kind != "fl32" && kind != "FL32" && kind != "fl64") return kNotASong;
  }
  return song(AudioFormat::aiff);
}

SniffVerdict sniff_flac(std::string_view head, std::size_t at, bool whole_file) {
  // The first metadata block is the 34-byte STREAMINFO.
  if (at + 8 + 34 > head.size()) return short_of(head, whole_file);
  if ((byte(head, at + 4) & 0x7f) != 0 || (big32(head, at + 4) & 0xffffff) != 34) return kNotASong;
  const std::size_t info = at + 8;
  const std::uint32_t min_block = big16(head, info), max_block = big16(head, info + 2);
  const std::uint32_t packed = big32(head, info + 10);
  const std::uint32_t rate = packed >> 12, bits = ((packed >> 4) & 0x1f) + 1;
  return min_block >= 16 && max_block >= min_block && plausible_rate(rate) && bits >= 4 ? song(AudioFormat::flac)
                                                                                       : kNotASong;
}

// An Ogg stream's first page holds the codec's first packet alone.
SniffVerdict sniff_ogg(std::string_view head, bool whole_file) {
  if (head.size() < 27) return short_of(head, whole_file);
  if (byte(head, 4) != 0 || (byte(head, 5) & 0x02) == 0) return kNotASong;
  const std::size_t packet = 27 + byte(head, 26);
  if (packet + 19 > head.size()) return short_of(head, whole_file);
  const std::string_view first = head.substr(packet, 19);
  if (first.substr(0, 7) == "\x01vorbis") {
    const bool ok = little32(first, 7) == 0 && plausible_channels(byte(first, 11)) && plausible_rate(little32(first, 12));
    return ok ? song(AudioFormat::ogg_vorbis) : kNotASong;
  }
  if (first.substr(0, 8) == "OpusHead") {
    const bool ok = byte(first, 8) >= 1 && byte(first, 8) <= 15 && byte(first, 9) >= 1;
    return ok ? song(AudioFormat::opus) : kNotASong;
  }
  return kNotASong;
}

// Brands of the ISO media files phones keep their recordings in.
constexpr std::array<std::string_view, 14> kAudioBrands = {"M4A ", "M4B ", "mp42", "mp41", "isom", "iso2", "iso4",
                                                            "iso5", "iso6", "3gp4", "3gp5", "3gp6", "3g2a", "MSNV"};

bool is_audio_brand(std::string_view brand) {
  for (auto known : kAudioBrands) {
    if (brand == known) return true;
  }
  return false;
}

SniffVerdict sniff_m4a(std::string_view head, bool whole_file) {
  const std::uint32_t size = big32(head, 0);
  if (size < 16 || size > 4096) return kNotASong;
  if (size > head.size()) return short_of(head, whole_file);
  if (is_audio_brand(head.substr(8, 4))) return song(AudioFormat::m4a);
  for (std::size_t at = 16; at + 4 <= size; at += 4) {
    if (is_audio_brand(head.substr(at, 4))) return song(AudioFormat::m4a);
  }
  return kNotASong;
}

// An ADTS frame header (raw AAC): its frame's length, or 0 when none.
std::size_t adts_frame_length(std::string_view b, std::size_t at) {
  if (at + 7 > b.size() || byte(b, at) != 0xff || (byte(b, at + 1) & 0xf6) != 0xf0) return 0;
  if (((byte(b, at + 2) >> 2) & 0x0f) > 12) return 0;  // the sample rate's index
  const std::size_t length = (byte(b, at + 3) & 0x03) << 11 | byte(b, at + 4) << 3 | byte(b, at + 5) >> 5;
  return length >= 7 ? length : 0;
}

std::optional<SniffVerdict> sniff_adts(std::string_view head, std::size_t at, bool whole_file) {
  if (adts_frame_length(head, at) == 0) return std::nullopt;
  int frames = 0;
  for (std::size_t length; frames < kAdtsFramesInARow && (length = adts_frame_length(head, at)) != 0; ++frames) {
    at += length;
  }
  if (frames >= kAdtsFramesInARow || (whole_file && at == head.size() && frames > 0)) return song(AudioFormat::aac);
  return at + 7 > head.size() ? std::optional(short_of(head, whole_file)) : std::nullopt;
}

SniffVerdict sniff_mpeg(std::string_view head, std::size_t at, bool whole_file) {
  const std::string_view audio = head.substr(at);
  // By the rule the MPEG check and the intake judge by (base/mpeg_frames.h).
  if (find_mpeg_frame_run(audio, whole_file)) return song(AudioFormat::mp3);
  return whole_file || audio.size() >= kMpegRunWindow || head.size() >= kSniffBytes ? kNotASong : kNeedMore;
}

// What follows any ID3v2 tags: MPEG frames, or a FLAC or ADTS stream that
// a tagger put a tag in front of.
SniffVerdict sniff_after_tags(std::string_view head, bool whole_file) {
  std::size_t at = 0;
  // The tags as skip_id3v2_tags() skips them.
  for (int tags = 0;; ++tags) {
    if (head.size() - at < kId3v2HeaderBytes && !whole_file) return kNeedMore;
    const auto length = id3v2_tag_length(head.substr(at));
    if (!length) return kNotASong;
    if (*length == 0) break;
    if (tags == kMostId3v2Tags) return kNotASong;
    if (at + *length > head.size()) {
      if (whole_file) return kNotASong;
      return {Kind::song, AudioFormat::mp3, at + *length};
    }
    at += *length;
  }
  if (head.substr(at, 4) == "fLaC") return sniff_flac(head, at, whole_file);
  if (auto adts = sniff_adts(head, at, whole_file)) return *adts;
  return sniff_mpeg(head, at, whole_file);
}

}  // namespace

SniffVerdict sniff_audio_format(std::string_view head, bool whole_file) {
  if (head.size() > kSniffBytes) head = head.substr(0, kSniffBytes);
  if (head.size() < 12) {
    if (!whole_file) return kNeedMore;
    return head.empty() ? kNotASong : sniff_after_tags(head, true);
  }
  const std::string_view magic = head.substr(0, 4);
  if (magic == "RIFF") return head.substr(8, 4) == "WAVE" ? sniff_wav(head, whole_file) : kNotASong;
  if (magic == "FORM") {
    return head.substr(8, 4) == "AIFF" || head.substr(8, 4) == "AIFC" ? sniff_aiff(head, whole_file) : kNotASong;
  }
  if (magic == "fLaC") return sniff_flac(head, 0, whole_file);
  if (magic == "OggS") return sniff_ogg(head, whole_file);
  if (head.substr(4, 4) == "ftyp") return sniff_m4a(head, whole_file);
  return sniff_after_tags(head, whole_file);
}

std::string_view format_name(AudioFormat format) {
  switch (format) {
    case AudioFormat::mp3: return "mp3";
    case AudioFormat::m4a: return "m4a";
    case AudioFormat::aac: return "aac";
    case AudioFormat::flac: return "flac";
    case AudioFormat::ogg_vorbis: return "vorbis";
    case AudioFormat::opus: return "opus";
    case AudioFormat::wav: return "wav";
    case AudioFormat::aiff: return "aiff";
  }
  return "mp3";
}

std::optional<AudioFormat> format_named(std::string_view name) {
  for (auto format : {AudioFormat::mp3, AudioFormat::m4a, AudioFormat::aac, AudioFormat::flac, AudioFormat::ogg_vorbis,
                      AudioFormat::opus, AudioFormat::wav, AudioFormat::aiff}) {
    if (format_name(format) == name) return format;
  }
  return std::nullopt;
}

}  // namespace cuedeck::web
