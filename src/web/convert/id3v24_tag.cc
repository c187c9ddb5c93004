// The tag the converter writes: a header and one text frame per field,
// sizes in the syncsafe form ID3v2.4 asks of both.
#include <cstdint>

#include "web/convert/transcode.h"

namespace cuedeck::web {
namespace {

std::string syncsafe(std::size_t size) {
  std::string out(4, '\0');
  for (int i = 3; i >= 0; --i, size >>= 7) out[static_cast<std::size_t>(i)] = static_cast<char>(size & 0x7f);
  return out;
}

std::string text_frame(std::string_view id, const std::string& text) {
  if (text.empty()) return {};
  return std::string(id) + syncsafe(text.size() + 1) + std::string(2, '\0') + '\x03' + text;
}

}  // namespace

std::string id3v24_tag(const std::string& title, const std::string& artist, const std::string& album) {
  const std::string frames = text_frame("TIT2", title) + text_frame("TPE1", artist) + text_frame("TALB", album);
  if (frames.empty()) return {};
  return std::string("ID3\x04\x00\x00", 6) + syncsafe(frames.size()) + frames;
}

}  // namespace cuedeck::web
