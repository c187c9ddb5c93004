// The frames read at offsets in chunks, so the file's offset is left alone.
#include "web/uploads/audio_digest.h"

#include <nettle/sha2.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/hex.h"
#include "base/mpeg_frames.h"
#include "base/read_at.h"

namespace cuedeck::web {
namespace {

// Hashes the audio part of an open file. The first frame found sets the start, the file size less
// a closing tag sets the end, and what lies between goes to SHA-256 chunk by chunk, so memory use
// does not grow with the song.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

std::optional<std::string> audio_digest(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return std::nullopt;
  const ReadBytes read = reader_of(fd);
  // The frames begin where the rule finds the first run of them.
  const auto first_frame = find_mpeg_audio(read, static_cast<std::uint64_t>(info.st_size));
  if (!first_frame) return std::nullopt;
  const auto start = static_cast<off_t>(*first_frame);
  off_t end = info.st_size;
  constexpr auto kId3v1 = static_cast<off_t>(kId3v1TagBytes);
  // The length test comes first, so a tag is cut only when it lies wholly after the start, and end
  // never drops below start.
  if (end - start >= kId3v1 && is_id3v1_tag(read(static_cast<std::uint64_t>(end - kId3v1), kId3v1TagBytes))) {
    end -= kId3v1;
  }
  sha256_ctx context;
  sha256_init(&context);
  for (off_t at = start; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(kChunk)));
    const auto chunk = read_at(fd, static_cast<std::uint64_t>(at), want);
    // An empty read before the end would leave the loop standing still; giving up also avoids
    // returning a digest of half a song.
    if (!chunk || chunk->empty()) return std::nullopt;
    sha256_update(&context, chunk->size(), reinterpret_cast<const std::uint8_t*>(chunk->data()));
    at += static_cast<off_t>(chunk->size());
  }
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  return hex_of_bytes(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace cuedeck::web
