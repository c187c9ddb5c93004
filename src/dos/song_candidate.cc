// The song check on Linux: the rules of song_candidate.h on an open
// descriptor, with pread for the head (so the descriptor's offset is the
// caller's) and SEEK_DATA/SEEK_HOLE for the holes.
#include "dos/song_candidate.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "dos/error_text.h"

namespace cuedeck::dos {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20;
// Small files are not judged by their blocks: see song_candidate.h.
constexpr std::int64_t kSmallestJudgedByBlocks = kMiB;
// A file with more holes and extents than this is no song; it also bounds
// the lseek calls a hostile file can cost.
constexpr int kMostExtents = 4096;
// Junk allowed between the tags and the first frame.
constexpr std::size_t kJunkBeforeFirstFrame = 4096;
constexpr int kFramesInARow = 3;
// The longest frame is 1,729 bytes (layer II or III, 384 kbit/s, 32 kHz):
// the junk, three frames and the header after them fit.
constexpr std::size_t kHeadWindow = 16 * 1024;
// Tags written one after another are skipped; a file of endless tags is not.
constexpr int kMostTags = 16;
constexpr std::size_t kId3v2HeaderSize = 10;
constexpr std::size_t kId3v1Size = 128;

bool refuse(std::string* reason, std::string why) {
  if (reason) *reason = std::move(why);
  return false;
}

// Up to `size` bytes at `offset`; fewer only at the end of the file. False
// with errno set when the read fails.
bool read_at(int fd, std::int64_t offset, std::size_t size, std::vector<unsigned char>* out) {
  out->resize(size);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, out->data() + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  out->resize(got);
  return true;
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

struct FrameHeader {
  int version = 0;   // 1 MPEG-1, 2 MPEG-2, 25 MPEG-2.5
  int layer = 0;     // 1, 2 or 3
  int rate_index = 0;
  std::size_t length = 0;
};

// kbit/s by bitrate index (1..14), for MPEG-1 layers I-III and for
// MPEG-2/2.5 layer I and layers II-III.
constexpr std::array<std::array<int, 15>, 5> kBitrates = {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<int, 3> kMpeg1Rates = {44100, 48000, 32000};

// The header at `p` (four bytes), when it is one this check accepts.
bool parse_header(const unsigned char* p, FrameHeader* header) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  const int version_bits = (p[1] >> 3) & 3;
  const int layer_bits = (p[1] >> 1) & 3;
  const int bitrate_index = p[2] >> 4;
  const int rate_index = (p[2] >> 2) & 3;
  const int padding = (p[2] >> 1) & 1;
  // Version 01 and layer 00 are reserved; bitrate 0 is free format, 15 is
  // invalid; sampling rate 11 is reserved.
  if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 ||
      rate_index == 3) {
    return false;
  }
  header->version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
  header->layer = 4 - layer_bits;
  header->rate_index = rate_index;
  const int divisor = header->version == 1 ? 1 : header->version == 2 ? 2 : 4;
  const long sample_rate = kMpeg1Rates[static_cast<std::size_t>(rate_index)] / divisor;
  const std::size_t table = header->version == 1 ? static_cast<std::size_t>(header->layer - 1)
                                                 : header->layer == 1 ? 3 : 4;
  const long bitrate = kBitrates[table][static_cast<std::size_t>(bitrate_index)] * 1000L;
  long length;
  if (header->layer == 1) {
    length = (12 * bitrate / sample_rate + padding) * 4;
  } else if (header->layer == 3 && header->version != 1) {
    length = 72 * bitrate / sample_rate + padding;  // half the samples per frame
  } else {
    length = 144 * bitrate / sample_rate + padding;
  }
  header->length = static_cast<std::size_t>(length);
  return true;
}

bool same_stream(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.rate_index == b.rate_index;
}

// Where the audio starts once the ID3v2 tags at the front are skipped, in
// *start, or -1 there when the tags claim more than the file holds. False with errno set when a read fails.
bool skip_id3v2_tags(int fd, std::int64_t size, std::int64_t* start) {
  std::vector<unsigned char> head;
  std::int64_t at = 0;
  for (int tags = 0; tags < kMostTags; ++tags) {
    if (!read_at(fd, at, kId3v2HeaderSize, &head)) return false;
    const unsigned char* p = head.data();
    if (head.size() < kId3v2HeaderSize || p[0] != 'I' || p[1] != 'D' || p[2] != '3' ||
        p[3] == 0xFF || p[4] == 0xFF || ((p[6] | p[7] | p[8] | p[9]) & 0x80) != 0) {
      break;
    }
    // The size is syncsafe (seven bits a byte) and leaves out the header
    // and the footer that flag 0x10 announces.
    const std::int64_t body = std::int64_t{p[6]} << 21 | std::int64_t{p[7]} << 14 |
                              std::int64_t{p[8]} << 7 | std::int64_t{p[9]};
    at += static_cast<std::int64_t>(kId3v2HeaderSize) + body +
          ((p[5] & 0x10) != 0 ? static_cast<std::int64_t>(kId3v2HeaderSize) : 0);
    if (at >= size) {
      *start = -1;
      return true;
    }
  }
  *start = at;
  return true;
}

// Frames in a row from `at` in `data`, which begins at file offset `base`;
// `audio_ends` are where the file's audio may end.
bool frames_in_a_row(const std::vector<unsigned char>& data, std::size_t at, std::int64_t base,
                     const std::array<std::int64_t, 2>& audio_ends) {
  FrameHeader first;
  if (!parse_header(data.data() + at, &first)) return false;
  FrameHeader frame = first;
  for (int frames = 1;; ++frames) {
    const std::size_t next = at + frame.length;
    const std::int64_t next_offset = base + static_cast<std::int64_t>(next);
    if (next_offset == audio_ends[0] || next_offset == audio_ends[1]) return true;
    FrameHeader following;
    if (next + 4 > data.size() || !parse_header(data.data() + next, &following) ||
        !same_stream(first, following)) {
      return false;
    }
    if (frames == kFramesInARow) return true;
    at = next;
    frame = following;
  }
}

bool mpeg_audio(int fd, std::int64_t size, std::string* reason) {
  std::int64_t start = 0;
  if (!skip_id3v2_tags(fd, size, &start)) return refuse(reason, "cannot be read: " + error_text(errno));
  if (start < 0) return refuse(reason, "not MPEG audio");
  std::vector<unsigned char> data;
  if (!read_at(fd, start, kHeadWindow, &data)) return refuse(reason, "cannot be read: " + error_text(errno));
  // Only a read cut short by the end of the file shows where that end is
  // (which may be nearer than the size said), and so lets a file of fewer
  // frames pass.
  std::array<std::int64_t, 2> audio_ends = {-1, -1};
  if (data.size() < kHeadWindow) {
    audio_ends[0] = audio_ends[1] = start + static_cast<std::int64_t>(data.size());
    if (data.size() >= kId3v1Size) {
      const unsigned char* tag = data.data() + data.size() - kId3v1Size;
      if (tag[0] == 'T' && tag[1] == 'A' && tag[2] == 'G') {
        audio_ends[1] = audio_ends[0] - static_cast<std::int64_t>(kId3v1Size);
      }
    }
  }
  for (std::size_t at = 0; at < kJunkBeforeFirstFrame && at + 4 <= data.size(); ++at) {
    if (frames_in_a_row(data, at, start, audio_ends)) return true;
  }
  return refuse(reason, "not MPEG audio");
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
