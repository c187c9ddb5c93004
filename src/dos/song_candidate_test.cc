// The song check against one table: songs lame encodes here (CBR, VBR,
// low rates, large tags, the encoder's header frame), hand-made frame
// chains of every layer, sparse and oversized files, and what is no song.
#include "dos/song_candidate.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "support/temp_drive.h"

namespace cuedeck::dos {
namespace {

namespace fs = std::filesystem;

// Runs can_be_a_song over real files and compares its verdict and exact reason with a table. Each
// case holds a Maker, which builds its bytes only when called, writes them into the test's own
// folder and returns an open descriptor with its fstat; the Verdict test passes both to the check.
// Encoded songs are kept in function-local statics, so cases share them, and a fixture test at the
// end checks that the songs and holes are what the table relies on.
constexpr std::int64_t kMiB = std::int64_t{1} << 20;

std::string read_all(const fs::path& path) { return testing::TempDrive::read(path); }

void write_all(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Makes the file `size` bytes long without writing: the rest is a hole.
void extend_to(const fs::path& path, std::int64_t size) {
  if (::truncate(path.c_str(), static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("cannot extend " + path.string());
  }
}

// A fixed seed gives the same bytes on each run, so a case cannot pass or fail by chance from one
// run to the next.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Plain ASCII, cut to exactly `size` bytes. It holds no 0xFF, so unlike random_bytes it cannot
// contain the start of a frame header.
std::string text(std::size_t size) {
  std::string line = "The quick brown fox jumps over the lazy dog. 0123456789\n";
  std::string out;
  while (out.size() < size) out += line;
  out.resize(size);
  return out;
}

// Seven bits to a byte with the top bit clear, as ID3v2 writes tag sizes: 3000 becomes 0, 0, 23,
// 56, since 23 * 128 + 56 = 3000. Sizes of 2^28 and over would lose their high bits.
std::string syncsafe(std::size_t size) {
  return {static_cast<char>((size >> 21) & 0x7F), static_cast<char>((size >> 14) & 0x7F),
          static_cast<char>((size >> 7) & 0x7F), static_cast<char>(size & 0x7F)};
}

// An ID3v2 tag of `body`; flag 0x10 adds the footer of version 4.
std::string id3v2(char major, char flags, const std::string& body) {
  // The stated size counts the body alone, not the 10-byte header or the 10-byte footer: a body of
  // 3000 bytes with flag 0x10 makes a tag of 3020.
  std::string tag = std::string("ID3") + major + '\0' + flags + syncsafe(body.size()) + body;
  if ((flags & 0x10) != 0) tag += std::string("3DI") + major + '\0' + flags + syncsafe(body.size());
  return tag;
}

// Plain 8-bit bytes, unlike syncsafe, because ID3v2.3 writes the sizes of frames inside a tag this
// way: 204814 becomes 00 03 20 0E.
std::string big_endian32(std::size_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// An ID3v2.3 tag holding a cover picture of `picture_size` bytes, whose
// contents are full of sync-like bytes that must not be taken for frames.
std::string tag_with_picture(std::size_t picture_size) {
  // The length 14 is given because the literal holds NUL bytes, at the first of which a plain C
  // string would end.
  const std::string picture = std::string("\0image/jpeg\0\x03\0", 14) + random_bytes(picture_size, 7);
  const std::string frame = "APIC" + big_endian32(picture.size()) + std::string(2, '\0') + picture;
  // The 1024 zero bytes are padding inside the tag, so the tag's stated size covers them and a
  // reader that skips by that size lands on the song.
  return id3v2(3, 0, frame + std::string(1024, '\0'));
}

// 3 + 125 bytes make the 128 that an ID3v1 tag takes at the end of a file.
std::string id3v1() { return "TAG" + std::string(125, ' '); }

// `count` frames with header `header`, each `length` bytes long.
std::string frames(const std::string& header, std::size_t length, int count) {
  // `length` includes the header, so it must be no less than the header's 4 bytes, or the unsigned
  // subtraction wraps. The rest of the frame is zeros, so no sync bytes turn up inside it.
  std::string frame = header + std::string(length - header.size(), '\0');
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}

std::string header(unsigned char b0, unsigned char b1, unsigned char b2, unsigned char b3) {
  return {static_cast<char>(b0), static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
}

// Frame headers, with the frame lengths the standard gives them.
const std::string kMpeg1Layer3 = header(0xFF, 0xFB, 0x90, 0x00);        // 128 kbit/s, 44.1 kHz: 417
// 144 * 128000 / 48000 is exactly 384; at 44.1 kHz the same formula gives 417.96, cut to 417 for
// an unpadded frame.
const std::string kMpeg1Layer3At48 = header(0xFF, 0xFB, 0x94, 0x00);    // 128 kbit/s, 48 kHz: 384
const std::string kMpeg1Layer2 = header(0xFF, 0xFD, 0x84, 0x00);        // 128 kbit/s, 48 kHz: 384
const std::string kMpeg1Layer1 = header(0xFF, 0xFF, 0xC4, 0x00);        // 384 kbit/s, 48 kHz: 384
const std::string kMpeg1Layer1Padded = header(0xFF, 0xFF, 0xC6, 0x00);  // the same padded: 388
// 72 * 64000 / 22050 is cut to 208, and the padding byte makes it 209.
const std::string kMpeg2Layer3Padded = header(0xFF, 0xF3, 0x82, 0x00);  // 64 kbit/s, 22.05 kHz: 209
// This header and the three after it each differ from kMpeg1Layer3 in a single byte, so a refusal
// is down to that one field: bitrate index 0, version bits 01, bitrate index 15 and sampling rate
// bits 11.
const std::string kFreeFormat = header(0xFF, 0xFB, 0x00, 0x00);
const std::string kReservedVersion = header(0xFF, 0xEB, 0x90, 0x00);
const std::string kBitrate15 = header(0xFF, 0xFB, 0xF0, 0x00);
const std::string kReservedRate = header(0xFF, 0xFB, 0x9C, 0x00);

// A 44.1 kHz stereo tone of two notes (so VBR has something to vary),
// encoded by lame with `options`.
std::string encode(double seconds, const std::string& options) {
  // Without lame the exception fails the test that asked for a song, rather than letting the
  // encoded cases pass unseen.
  if (std::system("command -v lame >/dev/null 2>&1") != 0) throw std::runtime_error("lame is not installed");
  testing::TempDrive temp;
  const long rate = 44100;
  const long count = static_cast<long>(seconds * rate);
  std::string pcm;
  pcm.reserve(static_cast<std::size_t>(count) * 4);
  for (long i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The amplitudes add up to at most 15000, which fits 16 bits without overflow. The second note
    // rises in pitch as t grows.
    const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) +
                                             6000 * std::sin(2 * M_PI * 659 * t * (1 + t / 60)));
    for (int channel = 0; channel < 2; ++channel) {
      // Low byte first, and the same sample for both channels, to match the options given to lame
      // below: raw PCM has no header to tell it the format.
      pcm += static_cast<char>(v & 0xFF);
      pcm += static_cast<char>((v >> 8) & 0xFF);
    }
  }
  write_all(temp / "tone.pcm", pcm);
  const std::string command = "lame -r -s 44.1 --bitwidth 16 --signed --little-endian -m j --quiet " + options +
                              " '" + (temp / "tone.pcm").string() + "' '" + (temp / "out.mp3").string() +
                              "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("lame failed: " + command);
  return read_all(temp / "out.mp3");
}

// Each song is encoded once, when a case first needs it.
const std::string& cbr_128() {  // over 1 MiB, with the encoder's Info frame
  // 90 s at 16000 bytes a second is about 1,440,000 bytes, above the 1,048,576 from which files
  // are judged by their blocks. A shorter song would leave the hole and compression cases built on
  // it untested.
  static const std::string song = encode(90, "-b 128");
  return song;
}
const std::string& cbr_128_without_header() {
  static const std::string song = encode(10, "-b 128 -t");
  return song;
}
const std::string& vbr() {  // with a Xing frame
  static const std::string song = encode(10, "-V 2");
  return song;
}
const std::string& mpeg2() {
  // Resampling to 16 kHz makes lame write MPEG-2, and the 8 kHz of mpeg25 makes it write MPEG-2.5.
  static const std::string song = encode(10, "--resample 16 -b 32");
  return song;
}
const std::string& mpeg25() {
  static const std::string song = encode(10, "--resample 8 -b 16");
  return song;
}
const std::string& three_frames() {  // no header frame
  // 0.03 s is about 1323 samples, little more than one frame of 1152; the encoder's own delay and
  // padding bring it to three frames.
  static const std::string song = encode(0.03, "-b 128 -t");
  return song;
}
const std::string& short_cbr() {
  static const std::string song = encode(3, "-b 128");
  return song;
}

// What a case opens, in a folder of its own.
struct Opened {
  UniqueFd fd;
  // The fstat taken at opening, kept apart from the descriptor so that as_if_compressed can alter
  // what the check is told without touching the file.
  struct stat info {};
};

using Maker = std::function<Opened(const fs::path& folder)>;

Opened open_path(const fs::path& path, int flags = O_RDONLY) {
  Opened opened;
  opened.fd = UniqueFd(::open(path.c_str(), flags | O_CLOEXEC));
  if (!opened.fd.valid()) throw std::runtime_error("cannot open " + path.string());
  if (::fstat(opened.fd.get(), &opened.info) != 0) throw std::runtime_error("cannot fstat " + path.string());
  return opened;
}

// A file of `bytes`, then made as long as `size` says of them, the rest a
// hole.
Maker file_then_hole(std::function<std::string()> bytes, std::function<std::int64_t(std::int64_t)> size) {
  // Captured by value, since the Maker is stored in the table and outlives this call.
  return [bytes, size](const fs::path& folder) {
    const fs::path path = folder / "upload.mp3";
    const std::string contents = bytes();
    write_all(path, contents);
    // The size function is given the length of the contents. A result no greater than that leaves
    // the file as written, so the default 0 of file() means no hole.
    const std::int64_t length = size(static_cast<std::int64_t>(contents.size()));
    if (length > static_cast<std::int64_t>(contents.size())) extend_to(path, length);
    // Opened after the extension, so that the fstat holds the final length.
    return open_path(path);
  };
}

Maker file(std::function<std::string()> bytes, std::int64_t size = 0) {
  return file_then_hole(std::move(bytes), [size](std::int64_t) { return size; });
}

// The same as its file system would report it when it compresses: few
// blocks, yet no holes.
Maker as_if_compressed(Maker maker) {
  return [maker](const fs::path& folder) {
    Opened opened = maker(folder);
    // 8 blocks are 4096 bytes, far under half of the song, so the check goes on to look for holes
    // in the real file; finding too few, it must accept the song.
    opened.info.st_blocks = 8;
    return opened;
  };
}

struct Case {
  const char* name;
  Maker make;
  const char* refused_because;  // empty: a song
};

// Built before the tests run, but the bytes sit behind lambdas, so lame is not started until a
// case calls its Maker. The reasons are compared whole, and where two rules would refuse a file
// the expected text also fixes their order: SparseOf100GB is reported by size, not by its holes.
const Case kCases[] = {
    // Songs.
    {"Cbr128WithInfoFrame", file([] { return cbr_128(); }), ""},
    {"Cbr128WithoutHeaderFrame", file([] { return cbr_128_without_header(); }), ""},
    {"VbrWithXingFrame", file([] { return vbr(); }), ""},
    {"Mpeg2At16kHz32k", file([] { return mpeg2(); }), ""},
    {"Mpeg25At8kHz16k", file([] { return mpeg25(); }), ""},
    {"ThreeFramesToTheEnd", file([] { return three_frames(); }), ""},
    {"TwoFramesToTheEnd", file([] { return frames(kMpeg1Layer3, 417, 2); }), ""},
    {"TwoFramesThenId3v1", file([] { return frames(kMpeg1Layer3, 417, 2) + id3v1(); }), ""},
    {"PictureTagOf200KiB", file([] { return tag_with_picture(200 * 1024) + short_cbr(); }), ""},
    {"Id3v24WithFooter", file([] { return id3v2(4, 0x10, text(3000)) + short_cbr(); }), ""},
    {"TwoTagsInARow", file([] { return id3v2(3, 0, text(500)) + id3v2(4, 0, text(700)) + short_cbr(); }), ""},
    {"JunkUnder4KiBBeforeTheFirstFrame", file([] { return text(4000) + short_cbr(); }), ""},
    {"TagThenJunkUnder4KiB", file([] { return id3v2(3, 0, text(100)) + text(4000) + short_cbr(); }), ""},
    {"Layer2Frames", file([] { return frames(kMpeg1Layer2, 384, 6) + text(2000); }), ""},
    {"Layer1Frames", file([] { return frames(kMpeg1Layer1, 384, 6) + text(2000); }), ""},
    {"Layer1PaddedFrames", file([] { return frames(kMpeg1Layer1Padded, 388, 6) + text(2000); }), ""},
    {"Mpeg2Layer3PaddedFrames", file([] { return frames(kMpeg2Layer3Padded, 209, 6) + text(2000); }), ""},
    {"SmallSongThenHoleUnder1MiB", file([] { return short_cbr(); }, 1000 * 1024), ""},
    {"SongThenHoleUnderHalf", file([] { return cbr_128(); }, std::int64_t{2} * kMiB), ""},
    {"SongOnACompressingFileSystem", as_if_compressed(file([] { return cbr_128(); })), ""},

    // Sizes and holes, the size first.
    {"SparseOf100GB", file([] { return std::string(); }, std::int64_t{100} << 30), "larger than 1024 MiB"},
    {"OneByteOverTheLimit", file([] { return short_cbr(); }, kLargestSong + 1), "larger than 1024 MiB"},
    {"SongHeadThenHugeHole", file([] { return cbr_128(); }, 512 * kMiB), "a sparse file"},
    {"SongHeadThenHoleJustOverHalf", file_then_hole([] { return cbr_128(); }, [](std::int64_t song) { return 2 * song + 64 * 1024; }),
     "a sparse file"},
    {"NoSongThenHugeHole", file([] { return text(100); }, 512 * kMiB), "a sparse file"},
    {"SparseAtTheLimit", file([] { return short_cbr(); }, kLargestSong), "a sparse file"},

    // No MPEG audio.
    {"Empty", file([] { return std::string(); }), "an empty file"},
    {"Elf", [](const fs::path&) { return open_path("/proc/self/exe"); }, "not MPEG audio"},
    {"RandomBytes", file([] { return random_bytes(256 * 1024, 1); }), "not MPEG audio"},
    {"Text", file([] { return text(20000); }), "not MPEG audio"},
    {"OneHeaderThenJunk", file([] { return kMpeg1Layer3 + text(20000); }), "not MPEG audio"},
    {"OneFrameThenOneByte", file([] { return frames(kMpeg1Layer3, 417, 1) + "x"; }), "not MPEG audio"},
    // One frame could be a chance header whose length fits; the decoder
    // reads no such file either.
    {"OneFrameToTheEnd", file([] { return frames(kMpeg1Layer3, 417, 1); }), "not MPEG audio"},
    {"OneFrameThenId3v1", file([] { return frames(kMpeg1Layer3, 417, 1) + id3v1(); }), "not MPEG audio"},
    {"TwoFramesThenOneByte", file([] { return frames(kMpeg1Layer3, 417, 2) + "x"; }), "not MPEG audio"},
    {"ReservedEmphasis", file([] { return frames(header(0xFF, 0xFB, 0x90, 0x02), 417, 6) + text(2000); }),
     "not MPEG audio"},
    {"ThreeFramesThenJunk", file([] { return frames(kMpeg1Layer3, 417, 3) + text(5000); }), "not MPEG audio"},
    {"FramesOneByteTooLong", file([] { return frames(kMpeg1Layer3, 418, 6) + text(2000); }), "not MPEG audio"},
    {"Layer1FramesWithoutTheirPadding", file([] { return frames(kMpeg1Layer1Padded, 385, 6) + text(2000); }),
     "not MPEG audio"},
    {"SamplingRateChanges",
     file([] {
       // Each frame's length leads exactly to the next header, 417 bytes and then 384, so only the
       // rule that the sampling rate stays the same can refuse this chain.
       std::string alternating;
       for (int i = 0; i < 4; ++i) alternating += frames(kMpeg1Layer3, 417, 1) + frames(kMpeg1Layer3At48, 384, 1);
       return alternating + text(2000);
     }),
     "not MPEG audio"},
    {"FreeFormat", file([] { return frames(kFreeFormat, 417, 6) + text(2000); }), "not MPEG audio"},
    {"ReservedVersion", file([] { return frames(kReservedVersion, 417, 6) + text(2000); }), "not MPEG audio"},
    {"Bitrate15", file([] { return frames(kBitrate15, 417, 6) + text(2000); }), "not MPEG audio"},
    {"ReservedSamplingRate", file([] { return frames(kReservedRate, 417, 6) + text(2000); }), "not MPEG audio"},
    {"TagThenJunk", file([] { return id3v2(3, 0, text(1000)) + text(20000); }), "not MPEG audio"},
    {"PictureTagThenJunk", file([] { return tag_with_picture(200 * 1024) + random_bytes(20000, 9); }),
     "not MPEG audio"},
    {"TagOnly", file([] { return id3v2(3, 0, text(1000)); }), "not MPEG audio"},
    {"TagClaimingMoreThanTheFile", file([] { return "ID3\x03" + std::string(2, '\0') + "\x7F\x7F\x7F\x7F" + short_cbr(); }),
     "not MPEG audio"},
    {"JunkOver4KiBBeforeTheFirstFrame", file([] { return text(5000) + short_cbr(); }), "not MPEG audio"},
    {"FramesHiddenInsideTheTag", file([] { return id3v2(3, 0, short_cbr().substr(0, 20000)) + text(20000); }),
     "not MPEG audio"},

    // Not a regular file: never read.
    {"Fifo",
     [](const fs::path& folder) {
       const fs::path path = folder / "upload.mp3";
       if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
       // Without O_NONBLOCK, opening a FIFO for reading waits until a writer opens it, and this
       // one has none.
       return open_path(path, O_RDONLY | O_NONBLOCK);
     },
     "not a regular file"},
    {"DevNull", [](const fs::path&) { return open_path("/dev/null", O_RDONLY | O_NONBLOCK); }, "not a regular file"},
    {"Folder", [](const fs::path& folder) { return open_path(folder, O_RDONLY | O_DIRECTORY); }, "not a regular file"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class SongCandidateTest : public ::testing::TestWithParam<Case> {};

TEST_P(SongCandidateTest, Verdict) {
  const Case& c = GetParam();
  testing::TempDrive temp;
  Opened opened = c.make(temp.root());
  // A FIFO cannot seek, so the offset is set and checked for regular files only.
  const bool regular = S_ISREG(opened.info.st_mode);
  // The mover copies from the descriptor's offset: the check must keep it.
  constexpr off_t kOffset = 3;
  if (regular) {
    ASSERT_EQ(::lseek(opened.fd.get(), kOffset, SEEK_SET), kOffset);
  }

  // Starts with a text no rule gives, so a refusal that forgot to set the reason would show.
  std::string reason = "stale";
  const bool song = can_be_a_song(opened.fd.get(), opened.info, &reason);
  const std::string expected = c.refused_because;
  if (expected.empty()) {
    EXPECT_TRUE(song) << reason;
  } else {
    EXPECT_FALSE(song);
    EXPECT_EQ(reason, expected);
  }
  // The reason is optional: without one the verdict must be the same. The offset is checked after
  // both calls, so neither may move it.
  EXPECT_EQ(can_be_a_song(opened.fd.get(), opened.info, nullptr), song);
  if (regular) {
    EXPECT_EQ(::lseek(opened.fd.get(), 0, SEEK_CUR), kOffset);
  }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, SongCandidateTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The table's songs are what their names say, or it proves less.
TEST(SongCandidateFixtures, TheSongsAreWhatTheyClaim) {
  // The two version bits of the second header byte: 0xFB gives 3 (MPEG-1), 0xF3 gives 2 (MPEG-2)
  // and 0xE3 gives 0 (MPEG-2.5). This works only on a song that starts with its first frame, with
  // no ID3v2 tag before it.
  const auto version_bits = [](const std::string& song) { return (static_cast<unsigned char>(song.at(1)) >> 3) & 3; };
  const auto has = [](const std::string& song, const char* word) {
    return song.substr(0, 200).find(word) != std::string::npos;
  };
  EXPECT_EQ(version_bits(cbr_128()), 3);
  EXPECT_TRUE(has(cbr_128(), "Info"));
  EXPECT_FALSE(has(cbr_128_without_header(), "Info"));
  EXPECT_TRUE(has(vbr(), "Xing"));
  EXPECT_EQ(version_bits(mpeg2()), 2);
  EXPECT_EQ(version_bits(mpeg25()), 0);
  EXPECT_GT(cbr_128().size(), std::size_t(kMiB));
  // At 128 kbit/s and 44.1 kHz a frame averages 417.96 bytes, so most are padded to 418. The exact
  // sum shows there are three frames and no header frame.
  EXPECT_EQ(three_frames().size(), 417u + 418u + 418u);
  EXPECT_GT(tag_with_picture(200 * 1024).size(), 200u * 1024u);

  // The sparse cases really have holes here, and the dense ones none.
  testing::TempDrive temp;
  Opened sparse = file([] { return cbr_128(); }, 512 * kMiB)(temp.root());
  // st_blocks counts units of 512 bytes whatever the file system's block size. About 1.4 MB
  // written out of 512 MiB is far below half.
  EXPECT_LT(sparse.info.st_blocks * 512, sparse.info.st_size / 2);
  // Writes the same upload.mp3 again: opening it for output truncates it, so the hole is gone.
  // sparse.info was filled before that and is not affected.
  Opened dense = file([] { return cbr_128(); })(temp.root());
  EXPECT_GE(dense.info.st_blocks * 512, dense.info.st_size / 2);
}

}  // namespace
}  // namespace cuedeck::dos
