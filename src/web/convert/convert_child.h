// Starting cuedeck-convert on one song and waiting for it, under limits
// set between fork and exec: address space (RLIMIT_AS), processor time
// (RLIMIT_CPU), the largest file it may write (RLIMIT_FSIZE, the largest
// song), a few descriptors and no core file; and a wall-clock limit, past
// which it is killed. It gets the song and the empty output file as its
// standard input and output, no other descriptor of the server's and no
// environment.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "web/convert/audio_format.h"

namespace cuedeck::web {

struct ConvertLimits {
  std::chrono::seconds wall{120};
  std::chrono::seconds processor{90};
  std::uint64_t memory_bytes = 768ull << 20;
  std::uint64_t output_bytes = 50ull << 20;
};

enum class ConvertResult { converted, not_decodable, too_long, timed_out, cannot_start };

// What the converter's process used, for the bench.
struct ConvertUsage {
  double processor_seconds = 0;
  std::uint64_t peak_memory_bytes = 0;
};

// Converts the song open as `source` (read from its start) into `output`.
ConvertResult run_converter(const std::filesystem::path& program, int source, AudioFormat format, int output,
                            const ConvertLimits& limits, ConvertUsage* usage = nullptr);

// The converter's other work: the song's title, artist, album and length
// as one JSON line written to `output`, for the library's index.
ConvertResult run_fact_reader(const std::filesystem::path& program, int source, AudioFormat format, int output,
                              const ConvertLimits& limits);

// The converter beside this program's own executable, or in
// ../libexec/cuedeck-web/ from it, else where the install puts it; nullopt
// when none is there.
std::optional<std::filesystem::path> find_converter();

}  // namespace cuedeck::web
