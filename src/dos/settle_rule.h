// When an upload has settled. Where a read lease can tell that no process
// has the file open for writing, a file left alone for a moment has; only
// where none can be taken (another owner's file without CAP_LEASE, a file
// system without leases such as NFS) does the whole settle time judge. A
// settle time of zero counts no file as still being written.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace cuedeck::dos {

// Covers a writer that closes the file and opens it again at once (one
// command appending after another): long enough for that, short enough
// that a song closed just before the last one ends still follows it.
inline constexpr std::chrono::milliseconds kSettleMoment{100};

// Written within the moment (or the settle time, if that is shorter), or
// given a time ahead of the clock within the settle time.
bool written_a_moment_ago(std::int64_t modified_ns, std::chrono::seconds settle_time, std::int64_t now_ns);

// As a listing judges it: written a moment ago, or within the settle time
// unless the lease shows no writer. Past the settle time it has settled:
// the move looks for a writer itself.
bool listed_as_still_written(const std::filesystem::path& file, std::int64_t modified_ns,
                             std::chrono::seconds settle_time, std::int64_t now_ns);

// As a move judges it: as a listing does, and a file some process still
// has open for writing is being written however long ago it last wrote.
bool still_being_written_now(const std::filesystem::path& file, std::int64_t modified_ns,
                             std::chrono::seconds settle_time, std::int64_t now_ns);

}  // namespace cuedeck::dos
