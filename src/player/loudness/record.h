// A song's measured loudness kept with the file, in the extended attribute
// user.cuedeck.loudness, so that a song measured while another played needs
// no measuring when its turn comes. The record names the file's content as
// it was measured (device, inode, size, modification time, and a digest of
// samples spread through the file, since size and modification time can
// be put back after a rewrite in place) and carries a checksum; it is believed only when all of that still holds and no one but
// the player's own user can have written it. The drive layer's moves out of
// folders others may write remove it, so an uploader cannot bring one.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "player/loudness/gain.h"

namespace cuedeck::player {

// What a record says the measured file was. The change time is no part of
// it: the service's own moves, renames and attribute writes change it.
struct SongStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint64_t content = 0;  // content_digest()
  bool operator==(const SongStamp&) const = default;
};

// A digest of kContentSamples pieces of kContentSampleBytes spread evenly
// from the file's start to its end (the whole file when it is smaller):
// a rewrite that makes a song louder changes its audio throughout, and
// reading 64 KiB costs far less than measuring. 0 when a read fails.
inline constexpr int kContentSamples = 16;
inline constexpr std::size_t kContentSampleBytes = 4096;
std::uint64_t content_digest(int fd, std::int64_t size);

// The stamp of the open file `fd`, whose fstat is `info`.
SongStamp stamp_of(int fd, const struct stat& info);

std::string encode_loudness_record(const SongStamp& stamp, const LoudnessMeasure& measure);
// The measure when `text` is a whole record for `now`; nullopt for anything
// else (another file, a changed one, a cut or altered record).
std::optional<LoudnessMeasure> decode_loudness_record(std::string_view text, const SongStamp& now);

// Whether a record on this file could only have been written by the
// player's own user: a regular file of that user with one link that no one
// else may write, in a folder (`folder_info`) no one else may write.
bool record_can_be_believed(const struct stat& file_info, const struct stat& folder_info);

// The record on the open song `fd` at `path`, when it is to be believed.
std::optional<LoudnessMeasure> read_loudness_record(int fd, const std::filesystem::path& path);

// Best effort: keeps the measure of the file as `measured` (its stamp when
// measuring began) unless the file has changed since. True when kept.
bool write_loudness_record(int fd, const SongStamp& measured, const LoudnessMeasure& measure);

}  // namespace cuedeck::player
