// Fixture generation through the shell script, and RIFF chunk walking.
#include "support/song_fixtures.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cuedeck::testing {
namespace {

// Makes song files in the fixture's temporary folder, by running the tone script through the shell
// or by writing given bytes, and reads WAV files back into samples. The quoting here lets a title
// with spaces or apostrophes reach the script as one argument. The WAV reader loads the whole file
// and steps from chunk to chunk with the little-endian helpers. Those check no bounds, so a caller
// must test the length first.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Going through unsigned char keeps a byte of 0x80 or more from spreading its sign bits upwards:
// 44 AC 00 00 gives 0xAC44, 44100.
uint32_t le32(const std::string& data, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(data[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(data[at + 3])) << 24;
}

uint16_t le16(const std::string& data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}

}  // namespace

std::filesystem::path SongFixtures::tone(const std::string& name, double seconds, int freq_hz,
                                         const std::string& title, const std::string& artist) {
  const std::string source = CUEDECK_SOURCE_DIR;
  const std::filesystem::path out = dir_ / name;
  std::ostringstream command;
  command << quoted(source + "/tests/fixtures/make-tone-mp3.sh") << ' ' << seconds << ' '
          << quoted(out.string()) << ' ' << freq_hz << ' ' << quoted(title) << ' ' << quoted(artist);
  if (std::system(command.str().c_str()) != 0) throw std::runtime_error("fixture failed: " + command.str());
  return out;
}

std::filesystem::path SongFixtures::write(const std::string& name, const std::string& bytes) {
  const std::filesystem::path out = dir_ / name;
  // The unnamed stream closes at the end of this statement, so the bytes are written out before
  // the path is returned.
  std::ofstream(out, std::ios::binary) << bytes;
  return out;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

WavData read_wav(const std::filesystem::path& path) {
  const std::string data = read_bytes(path);
  if (data.size() < 12 || data.compare(0, 4, "RIFF") != 0 || data.compare(8, 4, "WAVE") != 0) {
    throw std::runtime_error(path.string() + " is no WAVE file");
  }
  WavData wav;
  bool pcm16 = false;
  for (size_t at = 12; at + 8 <= data.size();) {
    const std::string id = data.substr(at, 4);
    const size_t size = le32(data, at + 4);
    const size_t body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= data.size()) {
      pcm16 = le16(data, body) == 1 && le16(data, body + 14) == 16;
      wav.channels = le16(data, body + 2);
      wav.rate = static_cast<long>(le32(data, body + 4));
    } else if (id == "data") {
      // The format chunk has to come before the samples: until one is read, pcm16 is false and
      // this throws.
      if (!pcm16) throw std::runtime_error(path.string() + " is not 16-bit PCM");
      // A size field that claims more than the file holds is cut to the bytes present.
      const size_t bytes = std::min(size, data.size() - body);
      wav.samples.resize(bytes / 2);
      std::memcpy(wav.samples.data(), data.data() + body, wav.samples.size() * 2);
      return wav;
    }
    // Chunks are padded to an even length: one of 5 bytes whose body starts at 20 puts the next
    // header at 26.
    at = body + size + (size & 1);
  }
  throw std::runtime_error(path.string() + " has no data chunk");
}

}  // namespace cuedeck::testing
