// meter_stretch(): a WAV file, ffmpeg, and its summary read back.
#include "levelling_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cuedeck::testing {
namespace {

// Writes the low `bytes` bytes of `value`, lowest first whatever the host's order: 44100 (0xAC44)
// in four bytes goes out as 44 AC 00 00.
void put_le(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xff));
}

// `count` is samples over both channels, not frames: 3 s of stereo is 264600 samples and 529200
// data bytes. The header is written field by field, but the samples go out as they lie in memory,
// so the host must be little-endian.
void write_wav(const std::filesystem::path& path, const std::int16_t* samples, size_t count) {
  std::ofstream out(path, std::ios::binary);
  const auto data_bytes = static_cast<std::uint32_t>(count * 2);
  out << "RIFF";
  // The RIFF size leaves out its own 8-byte header: 4 bytes for "WAVE", 24 for the fmt chunk and 8
  // for the data chunk's header make 36.
  put_le(out, 36 + data_bytes, 4);
  out << "WAVEfmt ";
  put_le(out, 16, 4);
  put_le(out, 1, 2);
  put_le(out, 2, 2);
  put_le(out, 44100, 4);
  put_le(out, 44100 * 4, 4);
  put_le(out, 4, 2);
  put_le(out, 16, 2);
  out << "data";
  put_le(out, data_bytes, 4);
  out.write(reinterpret_cast<const char*>(samples), static_cast<std::streamsize>(data_bytes));
}

// The number after `label` in the summary that follows "Summary:".
std::optional<double> summary_value(const std::string& output, const std::string& section, const std::string& label) {
  // Starting from the last "Summary:" passes over the running readings logged before it, which
  // carry an "I:" too.
  size_t at = output.rfind("Summary:");
  if (at == std::string::npos) return std::nullopt;
  // "Peak:" stands under both peak headings, so the section picks which one is read. The headings
  // spell "peak:" in lower case and do not match the label themselves.
  if (!section.empty() && (at = output.find(section, at)) == std::string::npos) return std::nullopt;
  if ((at = output.find(label, at)) == std::string::npos) return std::nullopt;
  const std::string rest = output.substr(at + label.size(), 32);
  // Silence is a reading, not a missing one, so it comes back as minus infinity and not as
  // nullopt.
  if (rest.find("-inf") != std::string::npos) return -HUGE_VAL;
  char* end = nullptr;
  const double value = std::strtod(rest.c_str(), &end);
  if (end == rest.c_str()) return std::nullopt;
  return value;
}

// ffmpeg logs the summary to standard error, hence the 2>&1. Its exit status is not looked at: a
// failed run shows as output without a summary, which summary_value() turns into nullopt.
std::string ffmpeg_reading(const std::filesystem::path& file) {
  const std::string command = "ffmpeg -nostdin -hide_banner -nostats -i '" + file.string() +
                              "' -af ebur128=peak=true+sample -f null - 2>&1";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    ::pclose(pipe);
  }
  return output;
}

}  // namespace

std::optional<MeteredLevel> meter_file(const std::filesystem::path& file) {
  const std::string output = ffmpeg_reading(file);
  const auto integrated = summary_value(output, "", "I:");
  const auto true_peak = summary_value(output, "True peak:", "Peak:");
  const auto sample_peak = summary_value(output, "Sample peak:", "Peak:");
  if (!integrated || !true_peak || !sample_peak) return std::nullopt;
  return MeteredLevel{*integrated, *true_peak, *sample_peak};
}

// An odd last byte is dropped: 7 bytes give 3 samples.
std::vector<std::int16_t> interleaved_samples(const std::string& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<std::int16_t> left_channel_of(const std::vector<std::int16_t>& interleaved) {
  std::vector<std::int16_t> left(interleaved.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = interleaved[i * 2];
  return left;
}

std::optional<MeteredLevel> meter_stretch(const std::vector<std::int16_t>& samples, long first_frame,
                                          long end_frame, const std::filesystem::path& scratch) {
  // The range is half-open and cut to the recording: frames -100 to 50 become 0 to 50. An empty
  // one ends here, before any file is written.
  first_frame = std::max(0L, first_frame);
  end_frame = std::min(end_frame, static_cast<long>(samples.size() / 2));
  if (end_frame <= first_frame) return std::nullopt;
  const std::int16_t* begin = samples.data() + first_frame * 2;
  const size_t count = static_cast<size_t>(end_frame - first_frame) * 2;
  const std::filesystem::path wav = scratch / "stretch.wav";
  write_wav(wav, begin, count);
  const std::string output = ffmpeg_reading(wav);
  const auto integrated = summary_value(output, "", "I:");
  const auto true_peak = summary_value(output, "True peak:", "Peak:");
  if (!integrated || !true_peak) return std::nullopt;
  int top = 0;
  // Widened to int first, since 32768, the magnitude of the lowest sample, does not fit in 16
  // bits. A top of 16384 reads about -6.02 dBFS.
  for (size_t i = 0; i < count; ++i) top = std::max(top, std::abs(static_cast<int>(begin[i])));
  return MeteredLevel{*integrated, *true_peak, top > 0 ? 20 * std::log10(top / 32768.0) : -HUGE_VAL};
}

}  // namespace cuedeck::testing
