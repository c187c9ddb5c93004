// The content check on real encoder output, on audio made in memory, and
// on the files guests rename to ".mp3".
#include "web/mpeg_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <random>

#include "base/unique_fd.h"
#include "dos/temp_drive_for_test.h"
#include "web/mpeg_frames_for_test.h"

namespace cuedeck::web {
namespace {

class MpegCheck : public ::testing::Test {
 protected:
  AudioCheck check(const std::string& bytes) {
    const auto path = folder_.make_file("song.mp3", bytes);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return check_mpeg_audio(fd.get());
  }
  // A one-second tone from the encoder the demo and the tests use.
  std::string encoded_tone() {
    const auto out = folder_ / "tone.mp3";
    const std::string command = std::string(CUEDECK_SOURCE_DIR) + "/tests/fixtures/make-tone-mp3.sh 1 '" +
                                out.string() + "' 440 Tone Tester >/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot make a tone";
    return dos::testing::TempDrive::read(out);
  }
  dos::testing::TempDrive folder_;
};

// The standard fixes the sequence mt19937 gives for a seed, so the same seed makes the same bytes
// on every run and a failing row can be repeated. Each draw gives one byte, its lowest eight bits.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string wav_file() {
  std::string wav = "RIFF\x24\x10\x00\x00WAVEfmt ";
  wav += std::string("\x10\x00\x00\x00\x01\x00\x02\x00\x44\xac\x00\x00\x10\xb1\x02\x00\x04\x00\x10\x00", 20);
  wav += std::string("data\x00\x10\x00\x00", 8);
  return wav + random_bytes(4096, 3);
}

TEST_F(MpegCheck, SongsPass) {
  const std::string tone = encoded_tone();
  EXPECT_EQ(check(tone), AudioCheck::mpeg_audio);
  // A song cut short is still MPEG audio; the player plays what is there.
  EXPECT_EQ(check(tone.substr(0, tone.size() / 2)), AudioCheck::mpeg_audio);
  EXPECT_EQ(check(testing::silent_mpeg_audio(100)), AudioCheck::mpeg_audio);
  // Shorter than the frames checked, but whole.
  EXPECT_EQ(check(testing::silent_mpeg_audio(3)), AudioCheck::mpeg_audio);
}

TEST_F(MpegCheck, OtherFilesRenamedMp3AreRefused) {
  const std::string id3_only = std::string("ID3\x04\x00\x00\x00\x00\x00\x0a", 10) + std::string(10, '\0');
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"text", "This is not a song, just a text file renamed to .mp3\n"},
      {"random bytes", random_bytes(256 * 1024, 1)},
      {"more random bytes", random_bytes(64 * 1024, 2)},
      {"zeros", std::string(100 * 1024, '\0')},
      {"a WAV file", wav_file()},
      {"a PNG header", std::string("\x89PNG\r\n\x1a\n", 8) + random_bytes(8192, 4)},
      {"an ID3 tag and nothing else", id3_only},
      {"one frame header and junk", std::string("\xff\xfb\x90\x00", 4) + random_bytes(20000, 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes), AudioCheck::not_mpeg_audio) << c.what;
}

// No frame can be found in an empty file either, but the caller can tell it from wrong content.
TEST_F(MpegCheck, AnEmptyFileIsItsOwnCase) { EXPECT_EQ(check(""), AudioCheck::empty); }

}  // namespace
}  // namespace cuedeck::web
