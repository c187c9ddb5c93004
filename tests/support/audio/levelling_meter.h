// Loudness and peaks of a stretch of a recording, as an independent meter
// (ffmpeg's ebur128 filter) reads them, for the levelling test and bench.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct MeteredLevel {
  double integrated_lufs = 0;
  double true_peak_dbtp = 0;
  double sample_peak_dbfs = 0;  // from the samples themselves
};

// `samples` are interleaved 16-bit stereo at 44.1 kHz; `scratch` is a
// folder for the WAV file handed to ffmpeg. nullopt when ffmpeg gives no
// reading.
std::optional<MeteredLevel> meter_stretch(const std::vector<std::int16_t>& samples, long first_frame,
                                          long end_frame, const std::filesystem::path& scratch);

// The same for a whole audio file of any kind ffmpeg reads (sample peak
// from its true-peak reading's neighbour, the sample-peak meter).
std::optional<MeteredLevel> meter_file(const std::filesystem::path& file);

// The recording's bytes as interleaved samples.
std::vector<std::int16_t> interleaved_samples(const std::string& bytes);
// The first of two interleaved channels.
std::vector<std::int16_t> left_channel_of(const std::vector<std::int16_t>& interleaved);

}  // namespace cuedeck::testing
