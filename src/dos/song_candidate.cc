// The song check on Linux: the rules of song_candidate.h on an open
// descriptor, with pread for the head (so the descriptor's offset is the
// caller's), SEEK_DATA/SEEK_HOLE for the holes, and base/mpeg_frames.h's
// rule for the audio.
#include "dos/song_candidate.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>

#include "base/mpeg_frames.h"
#include "base/read_at.h"
#include "dos/error_text.h"

namespace cuedeck::dos {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// Small files are not judged by their blocks: see song_candidate.h.
constexpr std::int64_t kSmallestJudgedByBlocks = kMiB;
// A file with more holes and extents than this is no song; it also bounds
// the lseek calls a hostile file can cost.
constexpr int kMostExtents = 4096;

bool refuse(std::string* reason, std::string why) {
  if (reason) *reason = std::move(why);
  return false;
}

// The holes of the file of `size` bytes make up more than half of it. Leaves the
// descriptor's offset where it was: the caller copies from there.
bool mostly_holes(int fd, std::int64_t size) {
  const off_t was = ::lseek(fd, 0, SEEK_CUR);
  std::int64_t holes = 0;
  bool known = true;
  std::int64_t at = 0;
  for (int extents = 0; at < size; ++extents) {
    if (extents == kMostExtents) {
      known = false;
      break;
    }
    const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
    if (data < 0) {
      // ENXIO: nothing but hole from here on. Anything else: the file
      // system cannot say, and its blocks, already short, decide.
      if (errno == ENXIO) holes += size - at;
      else known = false;
      break;
    }
    holes += std::min<std::int64_t>(data, size) - at;
    const off_t hole = ::lseek(fd, data, SEEK_HOLE);
    if (hole < 0) {
      known = false;
      break;
    }
    at = hole;
  }
  if (was >= 0) ::lseek(fd, was, SEEK_SET);
  return !known || holes > size / 2;
}

bool mpeg_audio(int fd, std::int64_t size, std::string* reason) {
  // A failed read gives no bytes, and its errno refuses the file below
  // whatever the bytes seemed.
  int failure = 0;
  const ReadBytes read = [fd, &failure](std::uint64_t offset, std::size_t count) {
    auto bytes = read_at(fd, offset, count);
    if (!bytes && failure == 0) failure = errno;
    return bytes.value_or(std::string());
  };
  const bool audio = find_mpeg_audio(read, static_cast<std::uint64_t>(size)).has_value();
  if (failure != 0) return refuse(reason, "cannot be read: " + error_text(failure));
  return audio || refuse(reason, "not MPEG audio");
}

}  // namespace

bool can_be_a_song(int fd, const struct stat& info, std::string* reason) {
  if (!S_ISREG(info.st_mode)) return refuse(reason, "not a regular file");
  const std::int64_t size = info.st_size;
  if (size == 0) return refuse(reason, "an empty file");
  if (size > kLargestSong) return refuse(reason, "larger than " + std::to_string(kLargestSong / kMiB) + " MiB");
  const std::int64_t allocated = static_cast<std::int64_t>(info.st_blocks) * 512;
  if (size > kSmallestJudgedByBlocks && allocated < size / 2 && mostly_holes(fd, size)) {
    return refuse(reason, "a sparse file");
  }
  return mpeg_audio(fd, size, reason);
}

}  // namespace cuedeck::dos
