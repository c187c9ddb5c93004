// Reading one library file: bounded preads for an MP3, the confined child
// for the rest.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/id3_tags.h"
#include "base/mpeg_frames.h"
#include "base/read_at.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "web/convert/audio_format.h"
#include "web/convert/convert_child.h"
#include "web/library/library_facts.h"
#include "web/uploads/song_facts.h"

namespace cuedeck::web {
namespace {

// The child's answer is one short line.
constexpr std::size_t kMostFactBytes = 16 * 1024;
// ... followed by its cover, when it has one.
constexpr std::size_t kMostCoverBytes = 1 << 20;

// Valid UTF-8 without control characters, as the page shows it.
std::string clean_text(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(text, at, c);
    if (length == 0) {
      // A byte that does not decode becomes one replacement character and the scan moves on by
      // that single byte, so it makes progress and picks up at the next valid character: "A",
      // 0xff, "B" gives three characters.
      append_utf8(out, 0xfffd);
      ++at;
      continue;
    }
    at += length;
    if (c >= 0x20 && c != 0x7f) append_utf8(out, c);
  }
  return out;
}

std::string text_field(const nlohmann::json& facts, const char* key) {
  if (!facts.contains(key) || !facts[key].is_string()) return {};
  std::string text = facts[key].get<std::string>();
  // The cut counts bytes, four being the most a UTF-8 character takes. It comes before the
  // cleaning because it may split a character, whose leftover bytes clean_text then replaces.
  if (text.size() > kMostNameCharacters * 4) text.resize(kMostNameCharacters * 4);
  return clean_text(text);
}

// The cover the child gave after its line, checked to be the picture it
// claims to be.
void take_cover(const nlohmann::json& facts, std::string_view rest, LibrarySong& song) {
  if (!facts.contains("cover_bytes") || !facts["cover_bytes"].is_number_unsigned()) return;
  const auto size = facts["cover_bytes"].get<std::size_t>();
  const std::string mime = text_field(facts, "cover_mime");
  // The announced size must match exactly what follows the line. A cover cut short, or one with
  // bytes after it, is dropped, and the song is kept without it.
  if (size == 0 || size != rest.size() || size > kMostCoverBytes) return;
  const bool jpeg = mime == "image/jpeg" && rest.starts_with("\xff\xd8\xff");
  const bool png = mime == "image/png" && rest.starts_with("\x89PNG\r\n\x1a\n");
  if (!jpeg && !png) return;
  // Offset 0 and the true flag mark a cover whose bytes travel in cover_bytes, not one to be read
  // from the song's file.
  song.cover = CoverPlace{0, static_cast<std::uint32_t>(size), mime, true};
  song.cover_bytes = std::string(rest);
}

// Other formats: the child's JSON line, read back from a memory file.
bool read_by_child(int fd, AudioFormat format, LibrarySong& song) {
  const auto program = find_converter();
  const UniqueFd out(::memfd_create("cuedeck-facts", MFD_CLOEXEC));
  if (!program || !out.valid()) return false;
  ConvertLimits limits;
  limits.wall = std::chrono::seconds(10);
  limits.processor = std::chrono::seconds(5);
  // Room for the line and the cover together: 16384 + 1048576 = 1064960 bytes.
  limits.output_bytes = kMostFactBytes + kMostCoverBytes;
  if (run_fact_reader(*program, fd, format, out.get(), limits) != ConvertResult::converted) return false;
  const std::string answer = reader_of(out.get())(0, kMostFactBytes + kMostCoverBytes);
  const auto line_end = answer.find('\n');
  if (line_end == std::string::npos || line_end >= kMostFactBytes) return false;
  // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
  // fails the next test.
  const auto facts = nlohmann::json::parse(answer.substr(0, line_end), nullptr, false);
  if (!facts.is_object()) return false;
  take_cover(facts, std::string_view(answer).substr(line_end + 1), song);
  song.title = text_field(facts, "title");
  song.artist = text_field(facts, "artist");
  song.album = text_field(facts, "album");
  if (facts.contains("seconds") && facts["seconds"].is_number()) song.seconds = facts["seconds"].get<double>();
  return true;
}

void read_mp3(int fd, std::uint64_t size, LibrarySong& song) {
  const TagNames names = read_tag_names(fd);
  song.title = names.title;
  song.artist = names.artist;
  const ReadBytes read = reader_of(fd);
  Mp3Extras extras = read_mp3_extras(read);
  song.album = std::move(extras.album);
  song.cover = extras.cover;
  // Without a start for the audio the length stays unset, while the tags already read are kept.
  if (const auto start = skip_id3v2_tags(read, size)) {
    song.seconds = mp3_seconds(read(*start, kSniffBytes), size, static_cast<std::size_t>(*start));
  }
}

}  // namespace

std::optional<LibrarySong> read_library_song(const std::string& path) {
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOFOLLOW refuses a
  // link as the last part of the path. The type is then checked on the open descriptor, so it is
  // that of the very file read below.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  struct stat info;
  if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  const ReadBytes read = reader_of(fd.get());
  const std::string head = read(0, kSniffBytes);
  SniffVerdict verdict = sniff_audio_format(head, size <= kSniffBytes);
  if (verdict.kind == SniffVerdict::Kind::song && verdict.look_again_at) {
    const std::string after = read(*verdict.look_again_at, kSniffBytes);
    // The second argument says whether these bytes reach the end of the file: 3000 bytes read at
    // 5000 of an 8000-byte file do.
    const auto past = sniff_audio_format(after, *verdict.look_again_at + after.size() >= size);
    if (past.kind == SniffVerdict::Kind::not_a_song) return std::nullopt;
    // A second look that is neither a song nor a clear refusal leaves the file an MP3.
    verdict.format = past.kind == SniffVerdict::Kind::song ? past.format : AudioFormat::mp3;
  }
  if (verdict.kind != SniffVerdict::Kind::song) return std::nullopt;
  LibrarySong song;
  song.path = path;
  // The time is one count of nanoseconds: 2 s and 5 ns give 2000000005.
  song.stamp = {size, static_cast<std::uint64_t>(info.st_ino),
                static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
  song.format = std::string(format_name(verdict.format));
  if (verdict.format == AudioFormat::mp3) {
    read_mp3(fd.get(), size, song);
  } else if (!read_by_child(fd.get(), verdict.format, song)) {
    return std::nullopt;
  }
  return song;
}

}  // namespace cuedeck::web
