// MP3 songs of computed samples at a known level, encoded with
// lame, for the meter and the records.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace cuedeck::testing {

struct Tones {
  double seconds = 3;
  double amplitude = 0.1;  // of full scale
  int channels = 2;
  double frequency = 1000;
  std::string lame_options;  // extra, such as tags
};

inline Tones tones(double seconds, double amplitude, int channels = 2, double frequency = 1000,
                   std::string lame_options = "") {
  return Tones{seconds, amplitude, channels, frequency, std::move(lame_options)};
}

// 16-bit PCM at 44.1 kHz, interleaved, as an MP3 file.
inline bool encode_pcm(const std::filesystem::path& out, const std::vector<std::int16_t>& pcm, int channels,
                       const std::string& lame_options = "") {
  const std::filesystem::path raw = out.string() + ".pcm";
  std::ofstream(raw, std::ios::binary)
      .write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
  const std::string command = "lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -m " +
                              std::string(channels == 1 ? "m" : "j") + " -b 192 " + lame_options + " '" +
                              raw.string() + "' '" + out.string() + "' 2>/dev/null";
  const bool made = std::system(command.c_str()) == 0;
  std::filesystem::remove(raw);
  return made;
}

// A sine; a 1 kHz stereo sine of amplitude A reads 20 log10(A) LUFS.
inline bool make_tone(const std::filesystem::path& out, const Tones& tones) {
  constexpr int kRate = 44100;
  const long frames = std::lround(tones.seconds * kRate);
  std::vector<std::int16_t> pcm;
  pcm.reserve(static_cast<size_t>(frames * tones.channels));
  for (long i = 0; i < frames; ++i) {
    const double v = tones.amplitude * std::sin(2 * M_PI * tones.frequency * static_cast<double>(i) / kRate);
    for (int c = 0; c < tones.channels; ++c) pcm.push_back(static_cast<std::int16_t>(std::lround(v * 32767)));
  }
  return encode_pcm(out, pcm, tones.channels, tones.lame_options);
}

// Sharp clicks at full scale, ten a second, on silence: very quiet as a
// whole, but every click peaks at 0 dBFS and beyond between the samples.
inline bool make_clicks(const std::filesystem::path& out, double seconds) {
  constexpr int kRate = 44100;
  const long frames = std::lround(seconds * kRate);
  std::vector<std::int16_t> pcm(static_cast<size_t>(frames * 2), 0);
  for (long at = kRate / 20; at + 4 < frames; at += kRate / 10) {
    for (long k = 0; k < 3; ++k) {
      const std::int16_t v = k == 1 ? -32767 : 32767;
      pcm[static_cast<size_t>((at + k) * 2)] = v;
      pcm[static_cast<size_t>((at + k) * 2 + 1)] = v;
    }
  }
  return encode_pcm(out, pcm, 2);
}

}  // namespace cuedeck::testing
