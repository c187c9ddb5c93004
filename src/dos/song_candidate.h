// Whether an uploaded file can be a song at all, judged before it is taken
// into the queue: a bounded size, blocks that are really there, and a head
// that is MPEG audio. Cheap on purpose: it reads a small head of the file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace cuedeck::dos {

// The largest song taken: a two-hour mix at 320 kbit/s is about 290 MB.
inline constexpr std::int64_t kLargestSong = std::int64_t{1} << 30;

// True when the open file `fd` can be a song; false with why in *reason
// (when given), a short lower-case text for a report line. `info` is the
// fstat of `fd` as opened: a mover opens the source (O_NONBLOCK, so a pipe
// put in its place cannot hold it), fstats it, and asks this before it
// copies a byte. Nothing but a regular file is read. The rules, in this
// order, the first that fails giving the reason:
//  1. a regular file ("not a regular file"); not empty ("an empty file");
//  2. at most kLargestSong bytes ("larger than 1024 MiB");
//  3. its blocks really there ("a sparse file"): a file over 1 MiB whose
//     allocated bytes (st_blocks * 512) are under half its size is
//     refused when its holes (SEEK_HOLE) also make up more than half of
//     it. Files up to 1 MiB are not judged, since some file systems give
//     small files no blocks of their own and copying them costs little.
//     The holes decide because a compressing file system (ZFS, for one)
//     counts compressed blocks, and a song of silence compresses far
//     below half its size without a single hole;
//  4. MPEG audio ("not MPEG audio") by the rule of base/mpeg_frames.h,
//     which the guest page judges by too: after any ID3v2 tags (each
//     skipped by its stated size, read past rather than read, at most
//     kMostId3v2Tags), within the next kMpegJunkBeforeFirstFrame bytes
//     (4 KiB), a frame header (MPEG-1, 2 or 2.5, layer I, II or III, no
//     reserved field, no free format) that starts kMpegFramesInARow (3)
//     frames in a row, each of whose lengths leads exactly to another
//     header of the same version, layer and sampling rate; a file of
//     fewer frames passes when two or more lead exactly to its end (or to
//     an ID3v1 tag there).
// A read that fails refuses the file too, with the host's reason.
bool can_be_a_song(int fd, const struct stat& info, std::string* reason);

}  // namespace cuedeck::dos
