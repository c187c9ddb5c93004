// The ID3 layouts by version: the tag header, the extended header, frame
// headers of three or four letters, unsynchronisation (a 0x00 stuffed
// after every 0xFF) of the whole tag or of one frame, and the four text
// encodings.
#include "base/id3_tags.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/utf8.h"

namespace cuedeck {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr std::size_t kTagHeader = kId3v2HeaderBytes;
constexpr std::size_t kId3v1Field = 30;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); }

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | byte_at(bytes, at + i);
  return value;
}

// Seven bits a byte; nullopt when a top bit is set.
std::optional<std::uint32_t> synchsafe(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    if (byte_at(bytes, at + i) & 0x80) return std::nullopt;
    value = (value << 7) | byte_at(bytes, at + i);
  }
  return value;
}

std::string resynchronised(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (byte_at(bytes, i) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == '\0') ++i;
  }
  return out;
}

bool is_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// The decoded characters as trimmed UTF-8: controls become blanks, byte
// order marks inside the text go.
std::string utf8_of(const std::vector<char32_t>& points) {
  std::string out;
  for (char32_t cp : points) {
    if (cp == 0xFEFF) continue;
    if (is_control(cp)) cp = U' ';
    if (cp == U' ' && (out.empty() || out.back() == ' ')) continue;
    append_utf8(out, cp);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void latin1_points(std::string_view text, std::vector<char32_t>& points) {
  for (char c : text) points.push_back(static_cast<std::uint8_t>(c));
}

void utf8_points(std::string_view text, std::vector<char32_t>& points) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    const std::size_t length = decode_utf8(text, pos, cp);
    points.push_back(length == 0 ? kReplacement : cp);
    pos += length == 0 ? 1 : length;
  }
}

// Without a byte order mark the order is guessed from where the zero
// bytes of Latin characters fall; big-endian, as ID3v2.4 defines it, when
// that tells nothing.
bool guess_little_endian(std::string_view text) {
  std::size_t zero_even = 0, zero_odd = 0;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    zero_even += text[i] == '\0';
    zero_odd += text[i + 1] == '\0';
  }
  return zero_odd > zero_even;
}

void utf16_points(std::string_view text, bool little_endian, std::vector<char32_t>& points) {
  auto unit = [&](std::size_t i) -> char32_t {
    const std::uint8_t a = byte_at(text, i), b = byte_at(text, i + 1);
    return little_endian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
  };
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    const char32_t first = unit(i);
    if (first >= 0xD800 && first <= 0xDBFF && i + 3 < text.size()) {
      const char32_t second = unit(i + 2);
      if (second >= 0xDC00 && second <= 0xDFFF) {
        points.push_back(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        i += 2;
        continue;
      }
    }
    points.push_back(first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
  }
}

// One value of a frame in its encoding; a byte order mark at its start
// decides a UTF-16 value's order.
std::string value_text(std::string_view value, std::uint8_t encoding) {
  std::vector<char32_t> points;
  if (encoding == 0) {
    latin1_points(value, points);
  } else if (encoding == 3) {
    utf8_points(value, points);
  } else {
    bool little = encoding == 1 ? guess_little_endian(value) : false;
    if (value.size() >= 2 && byte_at(value, 0) == 0xFF && byte_at(value, 1) == 0xFE) {
      little = true, value.remove_prefix(2);
    } else if (value.size() >= 2 && byte_at(value, 0) == 0xFE && byte_at(value, 1) == 0xFF) {
      little = false, value.remove_prefix(2);
    }
    utf16_points(value, little, points);
  }
  return utf8_of(points);
}

// The values of a text frame, split at the encoding's NUL terminator.
std::vector<std::string_view> frame_values(std::string_view text, bool wide) {
  std::vector<std::string_view> values;
  const std::size_t step = wide ? 2 : 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i + step <= text.size(); i += step) {
    const bool nul = wide ? text[i] == '\0' && text[i + 1] == '\0' : text[i] == '\0';
    if (!nul) continue;
    values.push_back(text.substr(start, i - start));
    start = i + step;
  }
  if (start < text.size()) values.push_back(text.substr(start));
  return values;
}

// A UTF-8 text cut at kId3MostTextBytes may end inside a character.
std::string_view without_cut_character(std::string_view text) {
  std::size_t back = 0;
  while (back < 3 && back < text.size() && (byte_at(text, text.size() - 1 - back) & 0xC0) == 0x80) ++back;
  if (back < text.size() && byte_at(text, text.size() - 1 - back) >= 0xC0) {
    char32_t cp = 0;
    if (decode_utf8(text, text.size() - 1 - back, cp) == 0) return text.substr(0, text.size() - 1 - back);
  }
  return text;
}

}  // namespace

std::string id3_frame_text(std::string_view body) {
  if (body.empty()) return {};
  const std::uint8_t encoding = byte_at(body, 0);
  if (encoding > 3) return {};
  std::string_view text = body.substr(1);
  if (encoding == 3 && text.size() + 1 >= kId3MostTextBytes) text = without_cut_character(text);
  std::string joined;
  for (const std::string_view value : frame_values(text, encoding == 1 || encoding == 2)) {
    const std::string one = value_text(value, encoding);
    if (one.empty()) continue;
    if (!joined.empty()) joined += " / ";
    joined += one;
  }
  return joined;
}

namespace {

struct TagHeader {
  int version = 0;  // 2, 3 or 4
  bool unsynchronised = false;
  bool extended = false;
  std::uint64_t size = 0;  // after the header
};

std::optional<TagHeader> tag_header(std::string_view bytes) {
  if (bytes.size() < kTagHeader || bytes.substr(0, 3) != "ID3") return std::nullopt;
  const int version = byte_at(bytes, 3);
  if (version < 2 || version > 4 || byte_at(bytes, 4) == 0xFF) return std::nullopt;
  const std::uint8_t flags = byte_at(bytes, 5);
  // A compressed ID3v2.2 tag has no defined compression.
  if (version == 2 && (flags & 0x40)) return std::nullopt;
  const auto size = synchsafe(bytes, 6);
  if (!size) return std::nullopt;
  return TagHeader{version, (flags & 0x80) != 0, version > 2 && (flags & 0x40) != 0, *size};
}

}  // namespace

std::optional<std::uint64_t> id3v2_tag_length(std::string_view head) {
  if (head.size() < kId3v2HeaderBytes || head.substr(0, 3) != "ID3") return 0;
  if (byte_at(head, 3) == 0xFF || byte_at(head, 4) == 0xFF) return std::nullopt;
  const auto size = synchsafe(head, 6);
  if (!size) return std::nullopt;
  const bool footer = (byte_at(head, 5) & 0x10) != 0;
  return kId3v2HeaderBytes + std::uint64_t{*size} + (footer ? kId3v2HeaderBytes : 0);
}

namespace {

struct FrameHeader {
  std::string id;
  std::uint64_t size = 0;
  std::size_t header_size = 0;
  bool skipped = false;          // compressed or encrypted: its text cannot be read
  bool unsynchronised = false;   // this frame alone (ID3v2.4)
  std::size_t prefix = 0;        // bytes before the text: group, data length
};

bool is_frame_id(std::string_view id) {
  for (char c : id) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::optional<FrameHeader> frame_header(std::string_view bytes, int version) {
  const std::size_t id_size = version == 2 ? 3 : 4;
  const std::size_t header_size = version == 2 ? 6 : 10;
  if (bytes.size() < header_size || !is_frame_id(bytes.substr(0, id_size))) return std::nullopt;
  FrameHeader frame{std::string(bytes.substr(0, id_size)), 0, header_size};
  if (version == 2) {
    frame.size = big_endian(bytes, 3, 3);
    return frame;
  }
  // Some writers put plain sizes in ID3v2.4 frames; a set top bit shows it.
  const auto safe = version == 4 ? synchsafe(bytes, 4) : std::nullopt;
  frame.size = safe ? *safe : big_endian(bytes, 4, 4);
  const std::uint8_t format = byte_at(bytes, 9);
  if (version == 3) {
    frame.skipped = (format & 0xC0) != 0;
    frame.prefix = (format & 0x20) ? 1 : 0;
  } else {
    frame.skipped = (format & 0x0C) != 0;
    frame.unsynchronised = (format & 0x02) != 0;
    frame.prefix = ((format & 0x40) ? 1 : 0) + ((format & 0x01) ? 4 : 0);
  }
  return frame;
}

bool is_title(std::string_view id) { return id == "TIT2" || id == "TT2"; }
bool is_artist(std::string_view id) { return id == "TPE1" || id == "TP1"; }
bool is_album_artist(std::string_view id) { return id == "TPE2" || id == "TP2"; }

// Walks the frames of a tag whose bytes `read_tag` gives, from `at` to
// `end`, reading only frame headers and the bodies of the frames wanted.
TagNames walk_frames(const ReadBytes& read_tag, const TagHeader& header, std::uint64_t at, std::uint64_t end) {
  TagNames names;
  std::string album_artist;
  const std::size_t header_size = header.version == 2 ? 6 : 10;
  for (int frames = 0; frames < kId3MostFrames && at + header_size <= end; ++frames) {
    const auto frame = frame_header(read_tag(at, header_size), header.version);
    if (!frame || frame->size > end - at - header_size) break;
    const std::uint64_t body_at = at + header_size;
    at = body_at + frame->size;
    const bool wanted = is_title(frame->id) || is_artist(frame->id) || is_album_artist(frame->id);
    if (!wanted || frame->skipped || frame->size <= frame->prefix) continue;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(frame->size - frame->prefix, kId3MostTextBytes));
    std::string body = read_tag(body_at + frame->prefix, size);
    if (frame->unsynchronised || (header.version == 4 && header.unsynchronised)) body = resynchronised(body);
    std::string text = id3_frame_text(body);
    if (is_title(frame->id) && names.title.empty()) names.title = std::move(text);
    if (is_artist(frame->id) && names.artist.empty()) names.artist = std::move(text);
    if (is_album_artist(frame->id) && album_artist.empty()) album_artist = std::move(text);
  }
  if (names.artist.empty()) names.artist = std::move(album_artist);
  return names;
}

// Where the frames begin, past an extended header; nullopt when that is broken.
std::optional<std::uint64_t> frames_start(const ReadBytes& read_tag, const TagHeader& header) {
  if (!header.extended) return 0;
  const std::string size_bytes = read_tag(0, 4);
  if (size_bytes.size() < 4) return std::nullopt;
  if (header.version == 3) return 4 + static_cast<std::uint64_t>(big_endian(size_bytes, 0, 4));
  const auto size = synchsafe(size_bytes, 0);
  if (!size || *size < 6) return std::nullopt;
  return *size;
}

ReadBytes from_string(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, std::size_t size) -> std::string {
    if (offset >= bytes.size()) return {};
    return bytes.substr(static_cast<std::size_t>(offset), size);
  };
}

}  // namespace

TagNames read_id3v2_names(const ReadBytes& read) {
  const auto header = tag_header(read(0, kTagHeader));
  if (!header) return {};
  // ID3v2.2 and 2.3 count their frames' sizes in the resynchronised
  // bytes: such a tag is read whole (up to a bound) and undone first.
  if (header->unsynchronised && header->version < 4) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(header->size, kId3MostUnsynchronisedBytes));
    const std::string tag = resynchronised(read(kTagHeader, size));
    const ReadBytes read_tag = from_string(tag);
    const auto start = frames_start(read_tag, *header);
    return start ? walk_frames(read_tag, *header, *start, tag.size()) : TagNames{};
  }
  const ReadBytes read_tag = [&read](std::uint64_t offset, std::size_t size) { return read(kTagHeader + offset, size); };
  const auto start = frames_start(read_tag, *header);
  return start ? walk_frames(read_tag, *header, *start, header->size) : TagNames{};
}

TagNames read_id3v1_names(std::string_view last_bytes) {
  if (last_bytes.size() < kId3v1TagBytes) return {};
  const std::string_view tag = last_bytes.substr(last_bytes.size() - kId3v1TagBytes);
  if (!is_id3v1_tag(tag)) return {};
  auto field = [&](std::size_t at) {
    std::string_view text = tag.substr(at, kId3v1Field);
    text = text.substr(0, text.find('\0'));
    bool utf8 = true, ascii = true;
    for (std::size_t pos = 0; pos < text.size() && utf8;) {
      char32_t cp = 0;
      const std::size_t length = decode_utf8(text, pos, cp);
      utf8 = length != 0;
      ascii = ascii && length == 1;
      pos += length;
    }
    std::vector<char32_t> points;
    if (utf8 && !ascii) {
      utf8_points(text, points);
    } else {
      latin1_points(text, points);
    }
    return utf8_of(points);
  };
  return TagNames{field(3), field(3 + kId3v1Field)};
}

TagNames prefer_names(TagNames first, const TagNames& fallback) {
  if (first.title.empty()) first.title = fallback.title;
  if (first.artist.empty()) first.artist = fallback.artist;
  return first;
}

}  // namespace cuedeck
