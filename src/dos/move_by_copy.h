// Moving a file by copying it: across file systems, and for a file that is
// not the mover's own (another owner, or more than one hard link), so that
// what arrives is a file of its own that nothing outside can change.
// A kill at any moment leaves the file either still at its source or at its
// destination, once and whole: the copy is made under a hidden name, made
// durable, marked complete, the source removed, and only then given its
// final name. What an interrupted copy left is finished or undone by
// finish_interrupted_moves().
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace cuedeck::dos {

// `info` is the source's lstat; `arrival_ns` is recorded on the copy. True
// with the name the file got in *destination, or false with why in *error.
bool move_by_copy(const std::filesystem::path& source, const struct stat& info,
                  const std::filesystem::path& folder, const std::filesystem::path& final_name,
                  std::int64_t arrival_ns, std::filesystem::path* destination, std::string* error);

// Best effort, as cleaning up: what it cannot finish waits for the next.
// In `folder`: removes copies that were cut short; a complete copy whose
// source is still in place is removed too (the source moves again later),
// and one whose source is gone gets its final name. Copies still in
// progress in another process are left alone.
void finish_interrupted_moves(const std::filesystem::path& folder);

// Records when a file arrived where it came from, for the listing order.
// Best effort: without it the listing falls back to the change time.
// True when it was recorded.
bool record_arrival(const std::filesystem::path& file, std::int64_t arrival_ns);

// Removes a recorded arrival from a file (not a link). True when the file
// carries none afterwards.
bool forget_arrival(const std::filesystem::path& file);

// The extended attribute in which the player keeps a song's measured
// loudness. A copy never carries it, and a move out of a folder others may
// write removes it: a record an uploader set would make the player raise
// the song.
inline constexpr char kLoudnessAttribute[] = "user.cuedeck.loudness";

// Removes the loudness record from a file (not a link). True when the file
// carries none afterwards.
bool forget_loudness(const std::filesystem::path& file);

}  // namespace cuedeck::dos
