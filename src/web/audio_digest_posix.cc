// The frames read with pread in chunks, so the file's offset is left alone.
#include "web/audio_digest.h"

#include <nettle/sha2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/hex.h"
#include "web/mpeg_frames.h"

namespace cuedeck::web {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kMostTags = 4;
constexpr std::size_t kFrameSearch = 16 * 1024;
constexpr off_t kId3v1Size = 128;

// Goes on after short reads and interrupted calls. End of file and a read error both just end the
// loop, so a result shorter than size is all a caller sees of either.
std::string read_at(int fd, off_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Where the frames begin: past the ID3v2 tags, at the first run of frames.
std::optional<off_t> frames_start(int fd, off_t size) {
  off_t at = 0;
  for (int tags = 0; tags <= kMostTags; ++tags) {
    const auto length = id3v2_tag_length(read_at(fd, at, 10));
    // A tag that claims to reach past the file's end gives no start, which also keeps at from
    // passing size.
    if (!length || static_cast<off_t>(*length) > size - at) return std::nullopt;
    if (*length == 0) break;
    at += static_cast<off_t>(*length);
  }
  // Reads past the search window by a full run of the longest frames, so a run that begins at the
  // window's last byte still lies within head.
  const std::string head = read_at(fd, at, kFrameSearch + static_cast<std::size_t>(kFramesInARow) * kLongestFrame);
  const auto run = find_frame_run(head, kFrameSearch, at + static_cast<off_t>(head.size()) == size);
  if (!run) return std::nullopt;
  return at + static_cast<off_t>(*run);
}

}  // namespace

std::optional<std::string> audio_digest(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || info.st_size <= 0) return std::nullopt;
  const auto start = frames_start(fd, info.st_size);
  if (!start) return std::nullopt;
  off_t end = info.st_size;
  // A trailing 128-byte ID3v1 tag is left out, so editing it does not change the digest: with TAG
  // at 1000000 in a file of 1000128 bytes, end becomes 1000000. The size test keeps end from
  // falling before start.
  if (end - *start >= kId3v1Size && read_at(fd, end - kId3v1Size, 3) == "TAG") end -= kId3v1Size;
  sha256_ctx context;
  sha256_init(&context);
  std::vector<char> buffer(kChunk);
  for (off_t at = *start; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(kChunk)));
    const ssize_t n = ::pread(fd, buffer.data(), want, at);
    if (n < 0 && errno == EINTR) continue;
    // Zero here means the file got shorter after fstat; a digest of part of the audio is not
    // given.
    if (n <= 0) return std::nullopt;
    sha256_update(&context, static_cast<std::size_t>(n), reinterpret_cast<const std::uint8_t*>(buffer.data()));
    at += n;
  }
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  return hex_of_bytes(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace cuedeck::web
