// An MP3's album, cover and length, by hand: frame headers of the ID3v2
// tag (at most kId3MostFrames, each body read only in part), and the MPEG
// frame headers after it.
#include <cstdint>

#include "base/id3_tags.h"
#include "base/mpeg_frames.h"
#include "web/library/library_facts.h"

namespace cuedeck::web {
namespace {

// A cover larger than this is not offered; the first bytes of a picture
// frame hold its MIME type and description before the picture.
constexpr std::uint32_t kMostCoverBytes = 1 << 20;
constexpr std::size_t kPictureHeadBytes = 512;

std::uint32_t byte(std::string_view b, std::size_t i) { return static_cast<unsigned char>(b[i]); }
std::uint32_t big32(std::string_view b, std::size_t i) {
  return byte(b, i) << 24 | byte(b, i + 1) << 16 | byte(b, i + 2) << 8 | byte(b, i + 3);
}
std::uint32_t syncsafe32(std::string_view b, std::size_t i) {
  return byte(b, i) << 21 | byte(b, i + 1) << 14 | byte(b, i + 2) << 7 | byte(b, i + 3);
}

// Where the picture begins in an APIC frame's body, past the encoding,
// the MIME type, the picture type and the description.
std::optional<CoverPlace> cover_in(std::string_view body, std::uint64_t body_offset, std::uint32_t body_size) {
  if (body.size() < 4) return std::nullopt;
  const int encoding = static_cast<int>(byte(body, 0));
  const auto mime_end = body.find('\0', 1);
  if (mime_end == std::string_view::npos) return std::nullopt;
  std::string mime(body.substr(1, mime_end - 1));
  if (mime == "image/jpg") mime = "image/jpeg";
  if (mime != "image/jpeg" && mime != "image/png") return std::nullopt;
  std::size_t at = mime_end + 2;  // past the picture type
  const bool wide = encoding == 1 || encoding == 2;
  for (; at + (wide ? 1 : 0) < body.size(); at += wide ? 2 : 1) {
    if (body[at] == '\0' && (!wide || body[at + 1] == '\0')) break;
  }
  at += wide ? 2 : 1;
  if (at >= body.size() || at >= body_size) return std::nullopt;
  const std::uint32_t length = body_size - static_cast<std::uint32_t>(at);
  if (length > kMostCoverBytes) return std::nullopt;
  return CoverPlace{body_offset + at, length, mime};
}

}  // namespace

Mp3Extras read_mp3_extras(const std::function<std::string(std::uint64_t, std::size_t)>& read) {
  Mp3Extras extras;
  const std::string header = read(0, kId3v2HeaderBytes);
  const auto tag_length = id3v2_tag_length(header);
  if (!tag_length || *tag_length == 0) return extras;
  const int version = static_cast<int>(byte(header, 3));
  const bool unsynchronised = (byte(header, 5) & 0x80) != 0;
  if ((version != 3 && version != 4) || (unsynchronised && version == 3)) return extras;
  // The frames end where the footer, when there is one, begins.
  const std::uint64_t end = *tag_length - ((byte(header, 5) & 0x10) != 0 ? kId3v2HeaderBytes : 0);
  std::uint64_t at = 10;
  if (byte(header, 5) & 0x40) {  // an extended header comes first
    const std::string extended = read(10, 4);
    if (extended.size() < 4) return extras;
    at += version == 4 ? syncsafe32(extended, 0) : 4 + big32(extended, 0);
  }
  for (int frames = 0; frames < kId3MostFrames && at + 10 <= end; ++frames) {
    const std::string frame = read(at, 10);
    if (frame.size() < 10 || frame[0] == '\0') break;
    const std::uint32_t size = version == 4 ? syncsafe32(frame, 4) : big32(frame, 4);
    const std::string_view id = std::string_view(frame).substr(0, 4);
    const bool plain = (byte(frame, 9) & 0x0f) == 0;  // not compressed, encrypted or unsynchronised
    if (id == "TALB" && plain && extras.album.empty()) {
      extras.album = id3_frame_text(read(at + 10, std::min<std::size_t>(size, kId3MostTextBytes)));
    } else if (id == "APIC" && plain && !extras.cover) {
      extras.cover = cover_in(read(at + 10, std::min<std::size_t>(size, kPictureHeadBytes)), at + 10, size);
    }
    at += 10 + size;
  }
  return extras;
}

std::optional<double> mp3_seconds(const std::string& first_bytes, std::uint64_t file_size, std::size_t audio_start) {
  const auto run = find_mpeg_frame_run(first_bytes, audio_start + first_bytes.size() >= file_size);
  if (!run) return std::nullopt;
  const auto header = read_mpeg_frame_header(std::string_view(first_bytes).substr(*run));
  if (!header || header->sample_rate <= 0 || header->length == 0) return std::nullopt;
  const double per_frame = header->layer == 1 ? 384 : header->layer == 2 || header->version == 3 ? 1152 : 576;
  // An Xing or Info frame counts the frames.
  const std::string_view frame = std::string_view(first_bytes).substr(*run, header->length);
  for (const std::string_view tag : {std::string_view("Xing"), std::string_view("Info")}) {
    const auto at = frame.find(tag);
    if (at == std::string_view::npos || at + 12 > frame.size() || (byte(frame, at + 7) & 1) == 0) continue;
    return big32(frame, at + 8) * per_frame / header->sample_rate;
  }
  const double frames = static_cast<double>(file_size - audio_start - *run) / static_cast<double>(header->length);
  return frames * per_frame / header->sample_rate;
}

}  // namespace cuedeck::web
