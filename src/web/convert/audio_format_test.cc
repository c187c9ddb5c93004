/*
 * Drives the format sniffer with small files built in memory, headers with filler behind them. Two
 * byte helpers write integers in either order, and a builder for each layout assembles a file from
 * them, with parameters for fields that a case wants to vary or spoil. A table of songs and
 * impostors is judged twice, as whole files and as the first kSniffBytes of longer ones. The other
 * tests cover heads too short for a verdict, an ID3v2 tag that runs past the window, and the
 * format names.
 */
#include "web/convert/audio_format.h"

#include <gtest/gtest.h>

#include <string>

#include "support/silent_mpeg_audio.h"

namespace cuedeck::web {
namespace {

using Kind = SniffVerdict::Kind;

// Lowest byte first, as RIFF and the Ogg codecs' headers store numbers: little(44100, 4) gives 44
// AC 00 00 in hex. The cast keeps the low eight bits of each shift.
std::string little(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}
// Highest byte first, for AIFF, FLAC and MP4 fields: big(44100, 4) gives 00 00 AC 44 in hex.
std::string big(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}

// The LIST chunk's odd size of 5 needs a pad byte, which the chunk walk has to count: from offset
// 12 it steps 8 + 5 + 1 to find fmt at 26. The RIFF and data sizes claim more than is there, which
// the sniffer does not check.
std::string wav(std::uint32_t tag, std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
  std::string fmt = little(tag, 2) + little(channels, 2) + little(rate, 4) + little(rate * channels * bits / 8, 4) +
                    little(channels * bits / 8, 2) + little(bits, 2);
  // A LIST chunk ahead of fmt, as some recorders write.
  return "RIFF" + little(100000, 4) + "WAVE" + "LIST" + little(5, 4) + "INFOx" + std::string(1, '\0') + "fmt " +
         little(16, 4) + fmt + "data" + little(99000, 4) + std::string(2000, '\0');
}

// 44100 Hz as an 80-bit extended float.
const std::string kRate44100("\x40\x0e\xac\x44\0\0\0\0\0\0", 10);

// AIFC gets an FVER chunk ahead of COMM, so the walk has to step over it, from offset 12 to 24.
std::string aiff(std::string_view kind, std::string_view compression = "") {
  const bool c = kind == "AIFC";
  // 18 bytes, or 22 with a four-letter compression code. The rate's exponent 0x400E is 16398, and
  // 16398 - 16383 - 63 = -48; the mantissa is 44100 shifted left by 48, so the sniffer gets 44100
  // back.
  std::string comm = big(2, 2) + big(44100, 4) + big(16, 2) + kRate44100 + std::string(compression);
  return "FORM" + big(100000, 4) + std::string(kind) + (c ? "FVER" + big(4, 4) + big(0xA2805140u, 4) : "") + "COMM" +
         big(static_cast<std::uint32_t>(comm.size()), 4) + comm + "SSND" + big(1000, 4) + std::string(1000, '\0');
}

// The fields after the block header add up to the 34 bytes it declares. A block_type other than 0
// makes the first block something else than the stream info, and a rate of 0 fails the rate check.
std::string flac(std::uint32_t block_type = 0, std::uint32_t rate = 44100) {
  // Rate, channels less one and bits less one share a word: the sniffer reads packed >> 12 as
  // 44100, and the five bits from bit 4 as 15, plus one, 16 bits.
  const std::uint32_t packed = rate << 12 | (2 - 1) << 9 | (16 - 1) << 4;
  return "fLaC" + big(0x80u << 24 | block_type << 24 | 34, 4) + big(4096, 2) + big(4096, 2) + big(0, 3) + big(0, 3) +
         big(packed, 4) + std::string(4, '\0') + std::string(16, '\x11') + std::string(500, '\0');
}

// One page with a single segment: byte 26 is the segment count, 1, and byte 27 the packet's
// length, so the packet starts at 28. The length has one byte, so a packet must stay under 255
// bytes.
std::string ogg(std::string_view packet) {
  return "OggS" + std::string(1, '\0') + "\x02" + std::string(20, '\0') + "\x01" +
         static_cast<char>(packet.size()) + std::string(packet) + std::string(200, '\0');
}
const std::string kVorbis = "\x01vorbis" + little(0, 4) + "\x02" + little(44100, 4) + std::string(15, '\0');
// Exactly the 19 bytes the sniffer takes from the first packet, with version 1 and two channels.
const std::string kOpus = "OpusHead\x01\x02" + little(312, 2) + little(48000, 4) + std::string(3, '\0');

// The declared size counts the 16 fixed bytes and the compatible brands, 28 for three brands. The
// free box lies outside it, so its bytes are not searched for brands. Brands are read in steps of
// four, so compatible must be a multiple of four long.
std::string ftyp(std::string_view major, std::string_view compatible) {
  return big(static_cast<std::uint32_t>(16 + compatible.size()), 4) + "ftyp" + std::string(major) + big(0, 4) +
         std::string(compatible) + big(8, 4) + "free" + std::string(300, '\0');
}

// Each frame's header gives its length in 13 bits over three bytes; for 200 the middle byte is 25
// and the other bits are 0, read back as 25 << 3. The next frame must start exactly there, and
// eight in a row make a song.
std::string adts(int frames) {
  std::string out;
  for (int i = 0; i < frames; ++i) {
    const std::size_t length = 200;
    out += std::string("\xff\xf1\x50", 3) + static_cast<char>(0x80 | (length >> 11)) +
           static_cast<char>((length >> 3) & 0xff) + static_cast<char>(((length & 7) << 5) | 0x1f) + "\xfc" +
           std::string(length - 7, '\x21');
  }
  return out;
}

// The size is stored seven bits to a byte and leaves out the 10-byte header: a body of 3000 gives
// 0, 0, 23, 56, as 23 * 128 + 56 = 3000.
std::string id3v2(std::size_t body) {
  return "ID3\x03" + std::string(2, '\0') + static_cast<char>((body >> 21) & 0x7f) +
         static_cast<char>((body >> 14) & 0x7f) + static_cast<char>((body >> 7) & 0x7f) + static_cast<char>(body & 0x7f) +
         std::string(body, '\0');
}

const std::string kMp3 = testing::silent_mpeg_audio(40);

TEST(AudioFormat, RealHeadersAreTakenAndImpostorsRefused) {
  const struct {
    const char* what;
    std::string bytes;
    Kind kind;
    // Not compared for refused rows, where mp3 is just a filler.
    AudioFormat format;
  } cases[] = {
      {"an MP3 without tags", kMp3, Kind::song, AudioFormat::mp3},
      {"an MP3 after an ID3v2 tag", id3v2(3000) + kMp3, Kind::song, AudioFormat::mp3},
      {"an MP3 after junk", std::string(4000, 'j') + kMp3, Kind::song, AudioFormat::mp3},
      {"a 16-bit WAV", wav(1, 2, 44100, 16), Kind::song, AudioFormat::wav},
      {"a float WAV", wav(3, 1, 48000, 32), Kind::song, AudioFormat::wav},
      {"a WAV of IMA ADPCM", wav(0x11, 2, 44100, 4), Kind::not_a_song, AudioFormat::mp3},
      {"a WAV of 200 channels", wav(1, 200, 44100, 16), Kind::not_a_song, AudioFormat::mp3},
      {"a WAV at 5 Hz", wav(1, 2, 5, 16), Kind::not_a_song, AudioFormat::mp3},
      {"an AVI", "RIFF" + little(5000, 4) + "AVI LIST" + std::string(3000, '\0'), Kind::not_a_song, AudioFormat::mp3},
      {"a WebP picture", "RIFF" + little(5000, 4) + "WEBPVP8 " + std::string(3000, '\0'), Kind::not_a_song,
       AudioFormat::mp3},
      {"an AIFF", aiff("AIFF"), Kind::song, AudioFormat::aiff},
      {"an AIFF-C, little-endian", aiff("AIFC", "sowt"), Kind::song, AudioFormat::aiff},
      {"an AIFF-C of an unknown codec", aiff("AIFC", "ima4"), Kind::not_a_song, AudioFormat::mp3},
      {"an IFF picture", "FORM" + big(5000, 4) + "ILBMBMHD" + std::string(3000, '\0'), Kind::not_a_song,
       AudioFormat::mp3},
      {"a FLAC", flac(), Kind::song, AudioFormat::flac},
      {"a FLAC after an ID3v2 tag", id3v2(500) + flac(), Kind::song, AudioFormat::flac},
      {"\"fLaC\" without its stream info", flac(4), Kind::not_a_song, AudioFormat::mp3},
      {"a FLAC at 0 Hz", flac(0, 0), Kind::not_a_song, AudioFormat::mp3},
      {"an Ogg Vorbis", ogg(kVorbis), Kind::song, AudioFormat::ogg_vorbis},
      {"an Opus", ogg(kOpus), Kind::song, AudioFormat::opus},
      {"an Ogg Theora video", ogg("\x80theora" + std::string(30, '\x03')), Kind::not_a_song, AudioFormat::mp3},
      {"an M4A", ftyp("M4A ", "M4A mp42isom"), Kind::song, AudioFormat::m4a},
      {"a phone's MP4 recording", ftyp("3gp4", "isom3gp4"), Kind::song, AudioFormat::m4a},
      {"a QuickTime movie", ftyp("qt  ", "qt  "), Kind::not_a_song, AudioFormat::mp3},
      {"an AVIF picture", ftyp("avif", "avifmif1miaf"), Kind::not_a_song, AudioFormat::mp3},
      {"a raw AAC (ADTS)", adts(20), Kind::song, AudioFormat::aac},
      {"a PNG", "\x89PNG\r\n\x1a\n" + std::string(40000, '\0'), Kind::not_a_song, AudioFormat::mp3},
      {"a JPEG", "\xff\xd8\xff\xe0" + std::string(40000, 'J'), Kind::not_a_song, AudioFormat::mp3},
      {"a program", "\x7f" "ELF\x02\x01\x01" + std::string(40000, '\0'), Kind::not_a_song, AudioFormat::mp3},
      {"a ZIP", "PK\x03\x04" + std::string(40000, 'z'), Kind::not_a_song, AudioFormat::mp3},
      {"text with one sync word", std::string(1000, 'x') + "\xff\xfb\x90\x00" + std::string(40000, 'y'),
       Kind::not_a_song, AudioFormat::mp3},
      {"a malformed ID3v2 tag", std::string("ID3\x03\0\0\x80\0\0\0", 10) + kMp3, Kind::not_a_song, AudioFormat::mp3},
      {"one byte", "x", Kind::not_a_song, AudioFormat::mp3},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, as the checks below are shared by the whole table.
    SCOPED_TRACE(c.what);
    const auto verdict = sniff_audio_format(c.bytes, true);
    EXPECT_EQ(verdict.kind, c.kind);
    if (c.kind == Kind::song) {
      EXPECT_EQ(verdict.format, c.format);
    }
    // The verdict is the same from the first kSniffBytes of a longer file.
    const std::string longer = c.bytes + std::string(kSniffBytes, '\0');
    // whole_file is false here, yet need_more would be wrong: a head of kSniffBytes has to be
    // enough for a final answer.
    const auto from_head = sniff_audio_format(std::string_view(longer).substr(0, kSniffBytes), false);
    EXPECT_EQ(from_head.kind, c.kind);
    if (c.kind == Kind::song) {
      EXPECT_EQ(from_head.format, c.format);
    }
  }
}

// Heads that are cut short must ask for more, while bytes that already rule out a song must not.
TEST(AudioFormat, AVerdictWaitsForTheBytesItNeedsAndNoMore) {
  EXPECT_EQ(sniff_audio_format(kMp3.substr(0, 100), false).kind, Kind::need_more);
  // The fmt chunk starts at 26 and its fields run to 50, so 30 bytes cut it off.
  EXPECT_EQ(sniff_audio_format(wav(1, 2, 44100, 16).substr(0, 30), false).kind, Kind::need_more);
  EXPECT_EQ(sniff_audio_format("RIFF", false).kind, Kind::need_more);
  // A known impostor is refused from its first bytes.
  EXPECT_EQ(sniff_audio_format(std::string("RIFF\0\0\0\0AVI LIST", 16), false).kind, Kind::not_a_song);
  // Without any magic, as soon as no MPEG frames can start.
  EXPECT_EQ(sniff_audio_format(std::string(32 * 1024, 'x'), false).kind, Kind::not_a_song);
  // At the full window the sniffer may not ask for more, though this is not the whole file.
  EXPECT_EQ(sniff_audio_format(std::string(kSniffBytes, '\0'), false).kind, Kind::not_a_song);
  // Frames behind more junk than the MPEG check allows cannot start a song.
  EXPECT_EQ(sniff_audio_format(std::string(5000, 'j') + kMp3, false).kind, Kind::not_a_song);
  // Having the whole file does not widen the allowance for junk: 4000 bytes pass in the table
  // above, 5000 do not.
  EXPECT_EQ(sniff_audio_format(std::string(5000, 'j') + kMp3, true).kind, Kind::not_a_song);
}

// The sniffer first answers mp3 for now with an offset, and is then asked again from that offset.
TEST(AudioFormat, ATagLargerThanTheWindowIsLookedPastLater) {
  const std::string tagged = id3v2(300000) + flac();
  const auto verdict = sniff_audio_format(std::string_view(tagged).substr(0, kSniffBytes), false);
  EXPECT_EQ(verdict.kind, Kind::song);
  // An assertion that ends the test, since the next lines dereference the offset, which is 300000
  // plus the 10-byte header.
  ASSERT_TRUE(verdict.look_again_at.has_value());
  EXPECT_EQ(*verdict.look_again_at, 300010u);
  // The second look finds FLAC, so the format given with an offset must not be kept as final.
  const auto after = sniff_audio_format(std::string_view(tagged).substr(*verdict.look_again_at), true);
  EXPECT_EQ(after.format, AudioFormat::flac);
  // A tag that claims more than the whole file is no song.
  EXPECT_EQ(sniff_audio_format(id3v2(300000).substr(0, 50000), true).kind, Kind::not_a_song);
}

TEST(AudioFormat, NamesGoBothWays) {
  // Written out by hand, so a new format is tested only once it is added here. Two formats with
  // the same name would fail, as the lookup returns the first match.
  for (auto format : {AudioFormat::mp3, AudioFormat::m4a, AudioFormat::aac, AudioFormat::flac, AudioFormat::ogg_vorbis,
                      AudioFormat::opus, AudioFormat::wav, AudioFormat::aiff}) {
    EXPECT_EQ(format_named(format_name(format)), format);
  }
  // An unknown name gives no format rather than falling back to mp3.
  EXPECT_EQ(format_named("exe"), std::nullopt);
}

}  // namespace
}  // namespace cuedeck::web
