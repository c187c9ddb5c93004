// The content check on real encoder output in its common forms, on audio
// made in memory, and on the files guests rename to ".mp3".
#include "web/uploads/mpeg_check.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/mpeg_frames.h"
#include "base/unique_fd.h"
#include "dos/song_candidate.h"
#include "support/temp_drive.h"
#include "support/silent_mpeg_audio.h"

namespace cuedeck::web {
namespace {

// Puts byte strings on disk as one file and holds the verdict of check_mpeg_audio on them against
// the one a table row expects; the agreement test asks the intake's can_be_a_song about the same
// bytes as well. The bytes come from `lame`, run by the fixture, or are put together in memory by
// the helpers below it. Each row carries its description into the failure message, and the loops
// use EXPECT where they can, so that one bad row does not hide the next.
class MpegCheck : public ::testing::Test {
 protected:
  AudioCheck check(const std::string& bytes, std::optional<double>* seconds = nullptr) {
    const auto path = folder_.make_file("song.mp3", bytes);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return check_mpeg_audio(fd.get(), seconds);
  }
  // The intake's verdict on the same bytes, which it takes into the queue by.
  bool intake_takes(const std::string& bytes) {
    const auto path = folder_.make_file("song.mp3", bytes);
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    // The intake judges by the file's stat as well as its bytes, so both are taken from the one
    // open descriptor. A failed fstat marks the test failed, and the verdict then rests on a
    // zeroed `info`.
    if (::fstat(fd.get(), &info) != 0) ADD_FAILURE() << "cannot fstat " << path;
    std::string reason;
    return dos::can_be_a_song(fd.get(), info, &reason);
  }
  // A two-second tone from the encoder the demo and the tests use: 128
  // kbit/s, 44.1 kHz, an ID3v2 tag and a Xing ("Info") frame first.
  std::string encoded_tone() { return testing::TempDrive::read(tone_file()); }
  // The tone encoded again with other `lame` options.
  std::string reencoded_tone(const std::string& options) {
    // Going through a WAV file gives `lame` plain samples to encode, so sample rate, bit rate and
    // tags follow from `options`. Those stand unquoted for the shell to split them, while the
    // paths are quoted to stay whole. The next call writes the same two files again, which is why
    // the bytes are returned and not the path.
    const auto wav = folder_ / "tone.wav", out = folder_ / "again.mp3";
    run("lame --quiet --decode '" + tone_file().string() + "' '" + wav.string() + "'");
    run("lame --quiet " + options + " '" + wav.string() + "' '" + out.string() + "'");
    return testing::TempDrive::read(out);
  }

 private:
  static void run(const std::string& command) {
    // A failed command marks the test failed but does not stop it, so wrong verdicts may follow in
    // the same output; the first failure names the cause.
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "failed: " << command;
  }
  std::filesystem::path tone_file() {
    const auto out = folder_ / "tone.mp3";
    // Made once per test: every test has a fixture of its own, and several re-encodings in one
    // table share the one tone.
    if (!std::filesystem::exists(out)) {
      run(std::string(CUEDECK_SOURCE_DIR) + "/tests/fixtures/make-tone-mp3.sh 2 '" + out.string() +
          "' 440 Tone Tester >/dev/null");
    }
    return out;
  }
  testing::TempDrive folder_;
};

std::string random_bytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, since the standard fixes the output of
  // mt19937. A row of junk therefore cannot hold a chance run of frames on one run and not on the
  // next.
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

// An ID3v2.4 tag with `size` bytes of frames (all zero: padding).
std::string id3v2_tag(std::size_t size) {
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  std::string tag("ID3\x04\x00\x00", 6);
  // The size goes in as four bytes of seven bits, highest first, so that no byte of it has its top
  // bit set, and it leaves out the ten bytes of the header. 300 is 2 * 128 + 44 and becomes 00 00
  // 02 2c.
  for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7f);
  return tag + std::string(size, '\0');
}

// Up to `most` bytes of a file.
std::string file_start(const char* path, std::size_t most) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(most, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(most));
  // A file shorter than `most` ends the read early, and gcount tells how much came; without the
  // cut the rest would be zeros that are not in the file. An empty result fails the test, as it
  // would check the case of an empty file instead.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.empty()) ADD_FAILURE() << "cannot read " << path;
  return bytes;
}

TEST_F(MpegCheck, SongsPass) {
  const std::string tone = encoded_tone();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a tagged CBR song with a Xing frame", tone},
      // The player plays what there is of a song cut short.
      {"the song cut short", tone.substr(0, tone.size() / 2)},
      {"VBR", reencoded_tone("-V 5")},
      {"VBR at MPEG-2's 22.05 kHz", reencoded_tone("--resample 22.05 -V 9")},
      {"MPEG-2 at 16 kHz, 32 kbit/s", reencoded_tone("--resample 16 -b 32")},
      {"MPEG-2.5 at 8 kHz, 8 kbit/s", reencoded_tone("--resample 8 -b 8")},
      {"320 kbit/s with no Xing frame", reencoded_tone("-t -b 320")},
      {"an ID3v1 tag at the end", reencoded_tone("--id3v1-only --tt Title")},
      {"audio after a 100 KiB tag (a cover picture)", id3v2_tag(100 * 1024) + testing::silent_mpeg_audio(20)},
      {"audio after two tags", id3v2_tag(10) + id3v2_tag(20) + testing::silent_mpeg_audio(20)},
      {"audio after a little junk", std::string(1000, '\0') + testing::silent_mpeg_audio(20)},
      {"silent frames made in memory", testing::silent_mpeg_audio(100)},
      {"fewer frames than checked, but whole", testing::silent_mpeg_audio(3)},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes), AudioCheck::mpeg_audio) << c.what;
}

TEST_F(MpegCheck, OtherFilesRenamedMp3AreRefused) {
  // Set before junk in a row below: a frame that is whole and valid, but with no second header
  // where it ends.
  const std::string frame = testing::silent_mpeg_audio(1);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a program", file_start("/bin/ls", 1 << 20)},
      {"another program", file_start("/proc/self/exe", 1 << 20)},
      {"text", "This is not a song, just a text file renamed to .mp3\n"},
      {"random bytes", random_bytes(256 * 1024, 1)},
      {"more random bytes", random_bytes(64 * 1024, 2)},
      {"zeros", std::string(100 * 1024, '\0')},
      {"a WAV file", wav_file()},
      {"a PNG header", std::string("\x89PNG\r\n\x1a\n", 8) + random_bytes(8192, 4)},
      {"an ID3 tag and nothing else", id3v2_tag(10)},
      {"an ID3 tag and junk", id3v2_tag(300) + random_bytes(20000, 6)},
      {"an ID3 tag longer than the file", id3v2_tag(100000).substr(0, 500) + testing::silent_mpeg_audio(20)},
      {"one frame header and junk", std::string("\xff\xfb\x90\x00", 4) + random_bytes(20000, 5)},
      {"one whole frame and junk", frame + random_bytes(20000, 7)},
      {"three frames and junk", testing::silent_mpeg_audio(3) + random_bytes(20000, 8)},
      {"audio after too much junk", random_bytes(20 * 1024, 9) + testing::silent_mpeg_audio(20)},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.bytes), AudioCheck::not_mpeg_audio) << c.what;
}

// The length the queue's estimates are made of: exact with a Xing or Info
// frame, from the bit rate without one; a song cut short is shorter.
TEST_F(MpegCheck, LengthOfSongs) {
  const std::string tone = encoded_tone();
  // The last row is reckoned from samples: 100 frames of 1152 at 44100 a second make 2.61 seconds.
  const struct {
    const char* what;
    std::string bytes;
    double seconds;
  } cases[] = {
      {"CBR with an Info frame", tone, 2.0},
      {"VBR with a Xing frame", reencoded_tone("-V 5"), 2.0},
      {"CBR with no Xing frame", reencoded_tone("-t -b 128"), 2.0},
      {"MPEG-2 at 16 kHz", reencoded_tone("--resample 16 -b 32"), 2.0},
      {"100 frames made in memory", testing::silent_mpeg_audio(100), 100 * 1152 / 44100.0},
  };
  for (const auto& c : cases) {
    std::optional<double> seconds;
    // ASSERT here and on the next line, since the length is read through the optional after them.
    ASSERT_EQ(check(c.bytes, &seconds), AudioCheck::mpeg_audio) << c.what;
    ASSERT_TRUE(seconds.has_value()) << c.what;
    // An encoder fills whole frames and adds some padding, so two seconds of tone come out a
    // little longer. The tolerance of 0.1 has room for nearly three frames at 16 kHz, where one
    // lasts 36 ms.
    EXPECT_NEAR(*seconds, c.seconds, 0.1) << c.what;
  }
  std::optional<double> refused = 12.0;
  EXPECT_EQ(check(random_bytes(20000, 10), &refused), AudioCheck::not_mpeg_audio);
}

// The page answers "Added" only to what the intake then takes into the
// queue, and refuses only what the intake would refuse: both judge by
// base/mpeg_frames.h's rule. The rows sit on the rule's edges, where two
// readings of it would part.
TEST_F(MpegCheck, ThePageAndTheIntakeAgree) {
  const std::string audio = testing::silent_mpeg_audio(20);
  const auto tags = [](int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += id3v2_tag(100);
    return out;
  };
  std::string emphasis_2 = audio;
  // Every header is changed, so none is left to start a chain from. The fourth header byte plays
  // no part in a frame's length; the frames still follow one another exactly, and only the
  // emphasis can be the reason for a refusal.
  for (std::size_t at = 0; at < emphasis_2.size(); at += testing::kFrameBytes) emphasis_2[at + 3] = '\x02';
  // The longest junk that passes: the first frame then starts at the last offset allowed, and one
  // more "j" pushes it out. The letter is never 0xff, so no sync word can begin inside the junk.
  const std::string junk_at_limit(kMpegJunkBeforeFirstFrame - 1, 'j');
  // The last rows mark how many frames are enough. With junk behind them three are too few and
  // four will do; where the frames run to the end of the file two will do, and the 128 bytes of an
  // ID3v1 tag still count as that end.
  const struct {
    const char* what;
    std::string bytes;
    bool song;
  } cases[] = {
      {"4 KiB of junk less a byte", junk_at_limit + audio, true},
      {"the same after a tag", id3v2_tag(300) + junk_at_limit + audio, true},
      {"4 KiB of junk", junk_at_limit + "j" + audio, false},
      {"5 KiB of junk", std::string(5 * 1024, 'j') + audio, false},
      {"8 KiB of zeros", std::string(8 * 1024, '\0') + audio, false},
      {"12 KiB of random bytes", random_bytes(12 * 1024, 11) + audio, false},
      {"16 KiB of junk less a byte", std::string(16 * 1024 - 1, 'j') + audio, false},
      {"16 KiB of junk after a tag", id3v2_tag(300) + std::string(16 * 1024, 'j') + audio, false},
      {"4 KiB of junk before a real song and its tag", std::string(4100, 'j') + encoded_tone(), false},
      {"the most tags one after another", tags(kMostId3v2Tags) + audio, true},
      {"one tag more", tags(kMostId3v2Tags + 1) + audio, false},
      {"frames of the reserved emphasis", emphasis_2, false},
      {"two frames, the whole file", testing::silent_mpeg_audio(2), true},
      {"two frames and an ID3v1 tag", testing::silent_mpeg_audio(2) + "TAG" + std::string(125, ' '), true},
      {"one frame, the whole file", testing::silent_mpeg_audio(1), false},
      {"three frames and junk", testing::silent_mpeg_audio(3) + std::string(2000, 'j'), false},
      {"four frames and junk", testing::silent_mpeg_audio(4) + std::string(2000, 'j'), true},
  };
  for (const auto& c : cases) {
    const bool page_adds = check(c.bytes) == AudioCheck::mpeg_audio;
    // The page is held to the row and the intake to the page, so the failing line tells whether
    // the page's reading moved or the two have parted.
    EXPECT_EQ(page_adds, c.song) << c.what;
    EXPECT_EQ(intake_takes(c.bytes), page_adds) << c.what;
  }
}

// Kept apart from not_mpeg_audio because the desk answers the two with different statuses and
// reasons.
TEST_F(MpegCheck, AnEmptyFileIsItsOwnCase) { EXPECT_EQ(check(""), AudioCheck::empty); }

}  // namespace
}  // namespace cuedeck::web
