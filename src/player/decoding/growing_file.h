// The end of a song file's data that may not be the end of the song: a file
// changed within the settle time may still be being written by its uploader
// (the intake took it during a pause of the writer), so the player waits
// there while the file grows and ends only once it has settled, by the
// intake's rule (dos/settle_rule.h): at once when a lease shows no writer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>

namespace cuedeck::player {

struct SettleWait {
  // CUEDECK_SETTLE_SECONDS; zero ends a song at its first end of data.
  std::chrono::seconds settle_time{0};
  // Asked between polls; empty when nothing can ask for a stop.
  std::function<bool()> stop_requested;
};

// Between two looks at the file: short enough that a song goes on without a
// noticeable gap; a stop signal cuts the sleep short anyway.
inline constexpr std::chrono::milliseconds kGrowthPollInterval{200};

// Called at the end of the data, `offset` bytes into the open file `fd`.
// True once the file holds more than `offset` bytes; false when the song
// ends there: the file was not changed within the settle time, or has not
// been since, or no process has it open for writing and it was not written
// a moment ago, or a stop was requested, or fstat failed.
bool wait_for_more_data(int fd, off_t offset, const SettleWait& wait);

}  // namespace cuedeck::player
